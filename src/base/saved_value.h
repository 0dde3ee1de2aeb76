#pragma once
// A value put back on every way out.

namespace morvenix {

// An error unwinds through report_error, so a value changed for one call is put back here.
template <class T>
class saved_value {
public:
    explicit saved_value(T& target) : m_target(target), m_saved(target) {}
    saved_value(T& target, T value) : m_target(target), m_saved(target) { target = value; }
    ~saved_value() { m_target = m_saved; }
    saved_value(const saved_value&) = delete;
    saved_value& operator=(const saved_value&) = delete;

private:
    T& m_target;
    T m_saved;
};

}  // namespace morvenix

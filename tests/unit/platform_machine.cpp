// The machine under the services: far addresses, vectors, ports, the interrupt
// controller, the timer, the type-ahead ring, DOS and standard input as keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace morvenix {
namespace {

// Standard input replaced by a pipe that holds the given bytes and then ends; the real
// one comes back when the test is done.
class piped_stdin {
public:
    explicit piped_stdin(std::string_view input) : m_saved(dup(STDIN_FILENO)) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(fds[1]);
        platform.stream.input_ended = false;
    }
    ~piped_stdin() {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }
    piped_stdin(const piped_stdin&) = delete;
    piped_stdin& operator=(const piped_stdin&) = delete;

private:
    int m_saved;
};

class platform_machine : public testing::Test {
protected:
    void SetUp() override {
        platform_init_backend(backend_kind::stream);
        platform.stream.sink = [](const char*, std::size_t) {};
        platform.stream.input_ended = true;  // no test reads the real standard input
        seen.clear();
        previous = platform.host;
        test_host = plain_platform_host();
        test_host.input_ended = [] { seen.push_back(0xFFFF); };
        install_platform_host(test_host);
    }
    void TearDown() override { install_platform_host(*previous); }

    static registers call(std::uint8_t vector, std::uint16_t ax, std::uint16_t bx = 0) {
        registers regs;
        regs.ax = ax;
        regs.bx = bx;
        interrupt(vector, regs);
        return regs;
    }
    static std::uint8_t in_service() {
        port_out(0x20, 0x0B);
        return port_in(0x20);
    }

    static inline std::vector<std::uint32_t> seen;
    static inline std::uint32_t old_vector = 0;
    platform_host test_host{};
    const platform_host* previous = nullptr;
};

TEST_F(platform_machine, far_addresses_wrap_at_one_megabyte) {
    EXPECT_EQ(linear_address(0xFFFF, 0x0010), 0u);
    EXPECT_EQ(linear_address(0xFFFF, 0xFFFF), 0x0FFEFu);
    EXPECT_EQ(linear_address(0x1234, 0x5678), 0x179B8u);
    poke_byte(0xFFFF, 0x0015, 0xAB);
    EXPECT_EQ(peek_byte(0x0000, 0x0005), 0xAB);
    // a word at offset FFFFh takes its high byte from offset 0 of the same segment
    poke_word(0x2000, 0xFFFF, 0x1234);
    EXPECT_EQ(peek_byte(0x2000, 0xFFFF), 0x34);
    EXPECT_EQ(peek_byte(0x2000, 0x0000), 0x12);
    EXPECT_EQ(peek_word(0x2000, 0xFFFF), 0x1234);
}

TEST_F(platform_machine, vectors_name_registered_handlers) {
    const interrupt_handler a = [](registers& r) { r.ax = 0xAAAA; };
    const interrupt_handler b = [](registers& r) { r.ax = 0xBBBB; };
    const std::uint32_t pa = register_handler(a);
    const std::uint32_t pb = register_handler(b);
    EXPECT_NE(pa, pb);
    EXPECT_EQ(register_handler(a), pa);
    set_vector(0x60, pb);
    EXPECT_EQ(get_vector(0x60), pb);
    EXPECT_EQ(peek_word(0, 0x60 * 4 + 2), pb >> 16);
    EXPECT_EQ(call(0x60, 0).ax, 0xBBBB);
    // DOS sets and gets vectors too
    registers set;
    set.ax = 0x2561;
    set.ds = static_cast<std::uint16_t>(pa >> 16);
    set.dx = static_cast<std::uint16_t>(pa);
    interrupt(0x21, set);
    const registers got = call(0x21, 0x3561);
    EXPECT_EQ((std::uint32_t{got.es} << 16) | got.bx, pa);
    EXPECT_EQ(call(0x61, 0).ax, 0xAAAA);
    // a vector that names no handler does nothing
    set_vector(0x62, 0x12345678);
    EXPECT_EQ(call(0x62, 0x4242).ax, 0x4242);
    EXPECT_EQ(call(0x63, 0x4242).ax, 0x4242);
}

TEST_F(platform_machine, ports) {
    // the speaker divisor latches low byte then high byte and reads back the same way
    port_out(0x43, 0xB6);
    port_out(0x42, 0x0B);
    port_out(0x42, 0xE9);
    EXPECT_EQ(platform.timer2_divisor, 0xE90B);
    port_out(0x43, 0xB6);
    EXPECT_EQ(port_in(0x42), 0x0B);
    EXPECT_EQ(port_in(0x42), 0xE9);
    // another channel's control word leaves channel 2 alone
    port_out(0x43, 0x36);
    port_out(0x42, 0x01);
    EXPECT_EQ(platform.timer2_divisor & 0xFF, 0x01);
    port_out(0x61, 0x4F);
    EXPECT_EQ(port_in(0x61), 0x4F);
    for (const std::uint16_t port : std::to_array<std::uint16_t>({0x21, 0x40, 0x3F8, 0xFFFF})) {
        port_out(port, 0x00);
        EXPECT_EQ(port_in(port), 0xFF) << port;
    }
}

TEST_F(platform_machine, in_service_register_shows_the_running_hardware_interrupt) {
    EXPECT_EQ(in_service(), 0);
    // A hook looks before and after chaining to the BIOS, which ends the interrupt.
    const interrupt_handler hook = [](registers& r) {
        seen.push_back(in_service());
        call_vector(old_vector, r);
        seen.push_back(in_service());
    };
    old_vector = get_vector(0x08);
    set_vector(0x08, register_handler(hook));
    deliver_tick();
    set_vector(0x08, old_vector);
    old_vector = get_vector(0x09);
    set_vector(0x09, register_handler(hook));
    deliver_key(key_for_char('b'));
    set_vector(0x09, old_vector);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x01, 0x00, 0x02, 0x00}));
    EXPECT_EQ(in_service(), 0);
    // after 0Ah is written, reads give the request register
    port_out(0x20, 0x0A);
    EXPECT_EQ(port_in(0x20), 0);
}

TEST_F(platform_machine, timer_tick_counts_and_wraps_at_midnight) {
    poke_word(bios_data_segment, bda::tick_count, 0x00AE);
    poke_word(bios_data_segment, bda::tick_count + 2, 0x0018);
    deliver_tick();
    EXPECT_EQ(peek_word(bios_data_segment, bda::tick_count), 0x00AF);
    EXPECT_EQ(peek_byte(bios_data_segment, 0x70), 0);
    deliver_tick();
    EXPECT_EQ(peek_word(bios_data_segment, bda::tick_count), 0);
    EXPECT_EQ(peek_word(bios_data_segment, bda::tick_count + 2), 0);
    EXPECT_EQ(peek_byte(bios_data_segment, 0x70), 1);
}

TEST_F(platform_machine, full_ring_drops_the_key) {
    for (int i = 0; i < 16; ++i) deliver_key(key_for_char(static_cast<std::uint8_t>('a' + i)));
    EXPECT_EQ(port_in(0x60), 0x19);  // 'p' was the last key pressed
    const registers check = call(0x16, 0x0100);
    EXPECT_FALSE(check.zero);
    EXPECT_EQ(check.ax, 0x1E61);  // looking does not take it
    std::string typed;
    while (!call(0x16, 0x0100).zero) typed += static_cast<char>(call(0x16, 0x0000).al());
    EXPECT_EQ(typed, "abcdefghijklmno");
    // the ring works on after wrapping round
    deliver_key(key_for_char('z'));
    EXPECT_EQ(call(0x16, 0x0000).ax, 0x2C7A);
    EXPECT_TRUE(call(0x16, 0x0100).zero);
}

TEST_F(platform_machine, key_sets_the_shift_state) {
    deliver_key(
        decode_terminal_input(reinterpret_cast<const unsigned char*>("\x1b[98;6u"), 7, false).key);
    EXPECT_EQ(call(0x16, 0x0200).al(), shift_bit::left_shift | shift_bit::ctrl);
    EXPECT_EQ(peek_byte(bios_data_segment, bda::shift_state), 0x06);
    EXPECT_EQ(port_in(0x60), 0x30);
}

TEST_F(platform_machine, dos_marks_itself_busy_while_a_function_runs) {
    const registers where = call(0x21, 0x3400);
    static std::uint16_t segment, offset;
    segment = where.es;
    offset = where.bx;
    EXPECT_EQ(peek_byte(segment, offset), 0);
    platform.stream.sink = [](const char*, std::size_t) {
        seen.push_back(peek_byte(segment, offset));
    };
    registers write;
    write.ax = 0x4000;
    write.bx = 1;
    write.host_data = "x";
    write.host_size = 1;
    interrupt(0x21, write);
    EXPECT_FALSE(write.carry);
    EXPECT_EQ(write.ax, 1);
    EXPECT_EQ(seen, std::vector<std::uint32_t>{1});
    EXPECT_EQ(peek_byte(segment, offset), 0);
}

TEST_F(platform_machine, dos_file_services_report_failure_with_carry) {
    char directory[] = "/tmp/platform_dos_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string inner = std::string(directory) + "/sub";
    auto path_call = [](std::uint16_t ax, const std::string& path) {
        registers regs;
        regs.ax = ax;
        regs.host_data = path.c_str();
        interrupt(0x21, regs);
        return regs;
    };
    EXPECT_FALSE(path_call(0x3900, inner).carry);
    EXPECT_TRUE(path_call(0x3900, inner).carry);  // exists already
    registers attributes = path_call(0x4300, inner);
    EXPECT_FALSE(attributes.carry);
    EXPECT_EQ(attributes.cx & 0x10, 0x10);
    EXPECT_TRUE(path_call(0x4300, inner + "/none").carry);
    EXPECT_EQ(path_call(0x4300, inner + "/none").ax, 2);  // file not found
    EXPECT_TRUE(path_call(0x4100, inner + "/none").carry);
    EXPECT_FALSE(path_call(0x3A00, inner).carry);
    EXPECT_TRUE(path_call(0x3A00, inner).carry);
    EXPECT_FALSE(path_call(0x3A00, directory).carry);
    const registers time = call(0x21, 0x2C00);
    EXPECT_LT(time.ch(), 24);
    EXPECT_LT(time.cl(), 60);
    EXPECT_LT(time.dl(), 100);
}

// Standard input as keys: CR, LF and CR LF are one Enter each; a last line without a line
// feed still ends with Enter; then the end of input is reported.
TEST_F(platform_machine, standard_input_is_read_as_keys_when_asked) {
    const piped_stdin input("a\r\nb\rc\n\nd");

    // a key is waiting while input remains, and looking leaves it there
    EXPECT_FALSE(call(0x16, 0x0100).zero);
    EXPECT_FALSE(call(0x16, 0x0100).zero);
    for (const std::uint16_t code : std::to_array<std::uint16_t>(
             {0x1E61, 0x1C0D, 0x3062, 0x1C0D, 0x2E63, 0x1C0D, 0x1C0D, 0x2064, 0x1C0D}))
        EXPECT_EQ(call(0x16, 0x0000).ax, code);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(call(0x16, 0x0100).zero);
    call(0x16, 0x0000);
    EXPECT_EQ(seen, std::vector<std::uint32_t>{0xFFFF});
}

TEST_F(platform_machine, dos_lines_come_from_standard_input_as_they_are) {
    const piped_stdin input("one\r\ntwo and more\nend");

    char buffer[8];
    auto line = [&] { return std::string(buffer, dos_read_line(buffer, sizeof buffer)); };
    EXPECT_EQ(line(), "one\r\n");
    EXPECT_EQ(line(), "two and ");  // cut at the buffer size
    EXPECT_EQ(line(), "more\n");
    EXPECT_EQ(line(), "end");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(line(), "");
    EXPECT_EQ(seen, std::vector<std::uint32_t>{0xFFFF});
}

}  // namespace
}  // namespace morvenix

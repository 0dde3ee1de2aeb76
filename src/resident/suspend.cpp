// suspend: the settings of the pop-ups, the place a program parks at, and the way out of
// the interpreter's foreground: going resident the first time, ending the pop-up after.
#include "resident/suspend.h"

#include "base/calls.h"
#include "base/errors.h"
#include "base/symbol_table.h"
#include "engine/run_loop.h"
#include "resident/resident.h"

namespace morvenix {

void builtin_suspend(std::int16_t first, std::int16_t end, std::int16_t) {
    popup_settings s;
    const std::int16_t count = static_cast<std::int16_t>(end - first);
    std::int16_t* const numbers[] = {&s.save_screen, &s.hotkey_scan, &s.hotkey_shift,
                                     &s.timer_ticks, &s.idle_ticks};
    for (std::int16_t i = 0; i < count && i < 5; ++i)
        *numbers[i] = get_int(argument_symbol(static_cast<std::int16_t>(first + i)));
    // The sixth is the variable itself, which each pop-up writes its cause into.
    if (count >= 6) s.reason_variable = argument_symbol(static_cast<std::int16_t>(first + 5));
    resident.settings = s;
    resident.popup_resume =
        get_current_line() == -1 ? std::int16_t{-1} : engine.run.program_counter;
    if (resident.resident == 0) {
        resident.resident = 1;
        go_resident();
        // DOS refused, which here means the program to go back to could not be started:
        // the session stays, with its program, at the prompt.
        resident.resident = 0;
        resident.popup_resume = -1;
        report_error(error_io);
    }
    throw popup_return{};
}

}  // namespace morvenix

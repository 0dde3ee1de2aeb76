#pragma once
// Keys typed into the window as a PC keyboard reports them.
#include <SDL_keyboard.h>

#include <cstdint>

namespace morvenix {

// The set-1 make code of the key (US layout), 0 for a key the PC keyboard lacks.
std::uint8_t make_code_of(SDL_Scancode key);

// The BIOS shift-state byte for SDL's modifier state: bit 0 right Shift, 1 left Shift,
// 2 Ctrl, 3 Alt, 5 Num Lock, 6 Caps Lock.
std::uint8_t bios_shift_state(std::uint16_t sdl_modifiers);

}  // namespace morvenix

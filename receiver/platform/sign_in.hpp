#pragma once
// Starting a program when the user signs in: a value under the per-user Run
// key (HKCU\Software\Microsoft\Windows\CurrentVersion\Run) on Windows; away
// from Windows a desktop autostart entry "{name}.desktop" in
// $XDG_CONFIG_HOME/autostart (or ~/.config/autostart), which stands in for
// it. Paths cross this interface as UTF-8 text.
#include <optional>
#include <string>

namespace corvane::platform {

// Registers `program` (an absolute path) under `name`, started with
// `argument` when that is not empty (one word without blanks or quotes),
// replacing an earlier registration. Returns an error text, empty on
// success.
std::string register_start_at_sign_in(const std::string& name, const std::string& program,
                                      const std::string& argument = "");

// Removes the registration of `name`; nothing happens when there is none.
// Returns an error text, empty on success.
std::string unregister_start_at_sign_in(const std::string& name);

// The program registered under `name` (without its argument), or nullopt.
std::optional<std::string> start_at_sign_in_program(const std::string& name);

}  // namespace corvane::platform

#pragma once
// The composition root's joints: the one place that knows every subsystem. It gathers the
// subsystems' command lists into the table, routes tray clicks and window events to their owners and
// sets the hooks through which lower subsystems reach higher ones.

#include <string>

#include "app/app.hpp"
#include "app/command_table.hpp"
#include "platform/windows.hpp"

namespace wimbler {

// Every page command of the program. Throws std::invalid_argument for a bad or repeated name.
CommandTable program_commands();

// Hands one page call to the table; an unknown name is rejected with "Command {} not found". Before
// the application exists (`app` null) every known command is refused with the state text.
void invoke_command(const CommandTable& table, App* app, const platform::CommandCall& call, platform::Reply reply);

// Sets the application's hooks to the subsystems that provide them.
void connect_hooks(App& app);

// A click on a tray menu item (event-loop thread): the shell's items, then the pet's.
void on_tray_menu_event(App& app, const std::string& id);

// A window event (event-loop thread): the pet window gone, then the shell's close handling.
void on_window_event(App& app, platform::WindowEvent& event);

}  // namespace wimbler

// The setup step: creates everything the user sees, once, before the first event.
#pragma once

#include "lib/app/app.hpp"
#include "platform/ports.hpp"

namespace corvel::app {

platform::Status setup(App& app);

}  // namespace corvel::app

// Installing the pending update and restarting into it.
#pragma once

namespace corvel::app {
class App;
}

namespace corvel::updates {

void install_update(app::App& app);

}  // namespace corvel::updates

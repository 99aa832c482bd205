// Installing the pending update and restarting into it.
#pragma once

namespace corvel::app {
class App;
}

namespace corvel::updates {

// True when the package was installed and the restart requested; false when nothing was
// pending or the installation failed (its notice already shown).
bool install_update(app::App& app);

}  // namespace corvel::updates

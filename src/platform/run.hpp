// The program's start routine, implemented by each platform backend: it builds that
// platform's shell and hands it to the application's start-up (app::run).
#pragma once

namespace corvel {
int run(int argc, char** argv);
}

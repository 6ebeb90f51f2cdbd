// OrvaneUpdateInstaller: applies a downloaded update while the program is closed, then starts it
// again. The exit status is 0, 255 (the update was not applied) or 254 (no restart).
#include <iostream>
#include <string>
#include <vector>

#include "installer/InstallerSystem.h"
#include "installer/Logger.h"
#include "installer/UpdateInstaller.h"

int main(int argc, char** argv) {
    base::CLogger log;
    installer::CInstallerSystem system;
    installer::CUpdateInstaller updater(system, log, std::cout);
    return updater.Run(std::vector<std::string>(argv + 1, argv + argc));
}

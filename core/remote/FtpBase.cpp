#include "core/remote/FtpBase.h"

#include <cstdio>
#include <random>

std::string IFtpBase::MakeUploadTempName(const std::string& remotePath) {
    const size_t slash = remotePath.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : remotePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
    std::random_device random;
    char suffix[24];
    std::snprintf(suffix, sizeof(suffix), ".%08x%08x.tmp", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return folder + "." + name + suffix;
}

/*
 * Maps a Com number to the device path that is opened for it: the \\.\COM form on Windows,
 * elsewhere "comN" inside the folder named by STRIPMIXER_COM_DIR or a fixed tty name.
 * unreadableComFolder reports that folder when the current user may not search it.
 */
#include "com_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace stripmixer {

std::string comDevicePath(int number, const std::string &comDir)
{
    if (number < kFirstComNumber || number > kLastComNumber)
        return {};

#ifdef _WIN32
    (void)comDir;
    return "\\\\.\\COM" + std::to_string(number);
#else
    if (!comDir.empty()) {
        std::string folder = comDir;
        // Trailing slashes are trimmed, so "/tmp/coms//" gives "/tmp/coms/com3"; a bare "/" is
        // kept, giving "/com3".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (folder != "/")
            folder += '/';
        return folder + "com" + std::to_string(number);
    }

    // Fixed blocks of 32, so a device keeps its number whatever else is plugged in.
    static constexpr const char *kBlocks[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"};
    constexpr int kBlockSize = 32;
    // Com 1 gives /dev/ttyS0, Com 33 (block 1, index 0) gives /dev/ttyUSB0, and Com 65 gives
    // /dev/ttyACM0.
    const int block = (number - 1) / kBlockSize;
    if (block >= static_cast<int>(std::size(kBlocks)))
        return {};
    return kBlocks[block] + std::to_string((number - 1) % kBlockSize);
#endif
}

std::string comDevicePath(int number)
{
    const char *comDir = std::getenv("STRIPMIXER_COM_DIR");
    return comDevicePath(number, comDir ? std::string(comDir) : std::string());
}

std::string unreadableComFolder()
{
#ifdef _WIN32
    return {};
#else
    const char *folder = std::getenv("STRIPMIXER_COM_DIR");
    if (!folder || !*folder)
        return {};
    struct stat info{};
    // A stat that fails for any reason but permission yields "", so only a refusal is named.
    if (::stat(folder, &info) != 0)
        return errno == EACCES ? folder : std::string();
    // Picks the execute bit that applies: owner, then any group held (supplementary or effective),
    // else others.
    mode_t search = S_IXOTH;
    if (info.st_uid == ::geteuid()) {
        search = S_IXUSR;
    } else {
        // The first call returns only the count of groups and the second fills them; a negative
        // result is taken as none.
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
        groups.resize(static_cast<std::size_t>(std::max(0, ::getgroups(int(groups.size()), groups.data()))));
        groups.push_back(::getegid());
        for (gid_t group : groups)
            if (group == info.st_gid)
                search = S_IXGRP;
    }
    return (info.st_mode & search) ? std::string() : folder;
#endif
}

}  // namespace stripmixer

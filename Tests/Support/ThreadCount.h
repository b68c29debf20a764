#pragma once

// Counts this process's threads by name, to show that no thread of the plug-in is left behind.

#include <dirent.h>

#include <fstream>
#include <string>

inline int threadsNamed (const std::string& name)
{
    int n = 0;
    if (DIR* d = opendir ("/proc/self/task"))
    {
        while (auto* e = readdir (d))
        {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm ("/proc/self/task/" + std::string (e->d_name) + "/comm");
            std::string threadName;
            std::getline (comm, threadName);
            n += threadName == name;
        }
        closedir (d);
    }
    return n;
}

// The name the plug-in gives its update-check workers.
inline int updateThreads() { return threadsNamed ("tavimore-update"); }

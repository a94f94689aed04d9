#pragma once

// What /proc says of a process: the CPU it has used and how often it has gone to sleep. For the
// benchmarks only (Linux).

#include <QDir>
#include <QString>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace stripmixer::bench {

// CPU seconds process `pid` has used so far (user and system), or -1.
inline double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // Fields after the command name, which sits in parentheses and may hold blanks.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field)
        fields.push_back(field);
    if (fields.size() < 13)
        return -1;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);  // utime, stime
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Times process `pid` (0: this one) has gone to sleep and woken up, summed over its threads:
// finer than the CPU time's 10 ms ticks for telling "asleep" from "wakes up now and then".
inline long wakeUps(qint64 pid = 0)
{
    long total = 0;
    const QDir tasks(pid ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream status(tasks.filePath(task).toStdString() + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

}  // namespace stripmixer::bench

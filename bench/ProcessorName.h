// The processor a benchmark's figures come from, named beside them.
#pragma once

#include <cpuid.h>

#include <fstream>
#include <string>

namespace brassvane::bench {

// The processor's name and, since names are generic on virtual machines, its family and
// model numbers as CPUID gives them.
inline std::string ProcessorName() {
    std::string name = "unknown processor";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            name = line.substr(line.find(':') + 2);
            break;
        }
    }
    unsigned a = 0, b = 0, c = 0, d = 0;
    __get_cpuid(1, &a, &b, &c, &d);
    const unsigned family = (a >> 8 & 0xF) + ((a >> 8 & 0xF) == 0xF ? (a >> 20 & 0xFF) : 0);
    const unsigned model = (a >> 4 & 0xF) | ((a >> 8 & 0xF) >= 6 ? (a >> 16 & 0xF) << 4 : 0);
    return name + ", family " + std::to_string(family) + " model " + std::to_string(model);
}

}  // namespace brassvane::bench

// content-check: checks a content root the way the app will use it.
#include <iostream>
#include <string>

#include "tools/content-pack/RootCheck.h"

// Reads one root and an optional --json from the command line, hands the root to CheckRoot and
// prints its report as a table or as JSON.
int main(int argc, char** argv) {
    std::string root;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--help" || a == "-h") {
            std::cout << "usage: content-check ROOT [--json]\n"
                         "  checks the replies, info files and chapters of a content root as\n"
                         "  the app reads and plays them; exits 1 on an error\n";
            return 0;
        } else if (root.empty() && !a.empty() && a[0] != '-') {
            root = a;
        } else {
            // A second root, an empty argument and a mistyped option all end here, so none is
            // dropped silently.
            std::cerr << "content-check: unknown argument " << a << "\n";
            return 2;
        }
    }
    if (root.empty()) {
        std::cerr << "usage: content-check ROOT [--json]\n";
        return 2;
    }
    const auto report = tools::pack::CheckRoot(root);
    std::cout << (json ? tools::pack::ReportJson(report) : tools::pack::ReportTable(report));
    // Only problems of Level::Error set the status to 1; 2 stands for a bad command line.
    return report.Count(tools::pack::Problem::Level::Error) ? 1 : 0;
}

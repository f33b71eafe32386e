#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kelvor::signal::commandLineHelp;
using kelvor::signal::parseCommandLine;

namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, Defaults) {
    const auto commandLine = parseCommandLine({});
    EXPECT_TRUE(commandLine.error.empty());
    EXPECT_FALSE(commandLine.showHelp);
    EXPECT_EQ(commandLine.options.listenAddress, "127.0.0.1");
    EXPECT_EQ(commandLine.options.port, std::uint16_t{4001});
    EXPECT_EQ(commandLine.options.maxPerAddress, std::size_t{64});
}

TEST(CommandLine, Values) {
    const auto commandLine =
        parseCommandLine({"--listen", "0.0.0.0", "--port=0", "--tls-cert", "c.pem", "--tls-key=k.pem",
                          "--max-per-address", "0", "--max-connections", "500", "--quiet"});
    ASSERT_TRUE(commandLine.error.empty()) << commandLine.error;
    EXPECT_EQ(commandLine.options.listenAddress, "0.0.0.0");
    EXPECT_EQ(commandLine.options.port, std::uint16_t{0});
    EXPECT_EQ(commandLine.options.tlsCertificateFile, "c.pem");
    EXPECT_EQ(commandLine.options.tlsKeyFile, "k.pem");
    EXPECT_EQ(commandLine.options.maxPerAddress, std::size_t{0});
    EXPECT_EQ(commandLine.options.maxConnections, std::size_t{500});
    EXPECT_FALSE(commandLine.options.logEvents);
}

struct ErrorCase {
    const char* name;
    Arguments given;
};

const ErrorCase kErrors[] = {
    {"unknown flag", {"--prot", "4001"}},
    {"stray argument", {"4001"}},
    {"missing value", {"--port"}},
    {"port too large", {"--port", "65536"}},
    {"port not a number", {"--port", "80a"}},
    {"negative limit", {"--max-per-address", "-1"}},
    {"empty value", {"--max-connections="}},
    {"certificate without key", {"--tls-cert", "c.pem"}},
    {"key without certificate", {"--tls-key", "k.pem"}},
};

TEST(CommandLine, Errors) {
    for (const ErrorCase& error : kErrors) {
        EXPECT_FALSE(parseCommandLine(error.given).error.empty()) << error.name;
    }
}

TEST(CommandLine, HelpDocumentsEveryFlag) {
    EXPECT_TRUE(parseCommandLine({"--help"}).showHelp);
    EXPECT_TRUE(parseCommandLine({"-h"}).showHelp);
    const std::string help = commandLineHelp();
    for (const char* flag : {"--listen", "--port", "--tls-cert", "--tls-key", "--max-per-address",
                             "--max-connections", "--quiet", "--help"}) {
        EXPECT_NE(help.find(flag), std::string::npos) << flag;
    }
}

}  // namespace

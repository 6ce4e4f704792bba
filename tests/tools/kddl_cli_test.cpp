// The kddl program: a refused schema prints FILE:LINE messages, exits 1 and leaves the
// previous output untouched; a good one replaces the output with a dictionary the engine
// decodes.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "engine/dbdict.h"

namespace {

// Runs the kddl program as a child process on small schemas in a temporary folder made for each
// test and removed after it. A test writes its input files, calls run for the exit status and
// error text, then reads the output back with slurp. The output file starts out holding "old",
// which shows whether a run touched it.
struct KddlCli : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/kddlcliXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void write(const std::string& name, const std::string& text) {
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // run starts the program.
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  std::string slurp(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Exit status of kddl SRC OUT, its standard error in err.
  int run(const std::string& src, const std::string& out, std::string& err) {
    const char* build = std::getenv("KESTRANE_BUILD");
    std::string cmd = std::string(build ? build : ".") + "/kddl " + dir + "/" + src + " " + dir +
                      "/" + out + " 2>" + dir + "/err";
    int st = std::system(cmd.c_str());
    err = slurp("err");
    // A child ended by a signal gives -1, which no test expects.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(KddlCli, RefusedSchemaKeepsOldOutput) {
  write("bad.ddl", "prefix kt\nrecord rA\n field a char 9 key\n field a int\nend\nset rA rB appended\n");
  write("out.dbd", "old");
  std::string err;
  EXPECT_EQ(run("bad.ddl", "out.dbd", err), 1);
  EXPECT_NE(err.find("bad.ddl:4: field a appears twice in record rA"), std::string::npos) << err;
  EXPECT_NE(err.find("bad.ddl:6: set member rB is not a record type"), std::string::npos) << err;
  EXPECT_EQ(slurp("out.dbd"), "old");
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.dbd.tmp"));
}

TEST_F(KddlCli, GoodSchemaReplacesOutput) {
  write("good.ddl", "prefix kt\nrecord rA\n field a char 9 key\nend\n");
  write("out.dbd", "old");
  std::string err;
  ASSERT_EQ(run("good.ddl", "out.dbd", err), 0) << err;
  std::string bytes = slurp("out.dbd");
  kdb::Dictionary d;
  std::string why;
  EXPECT_EQ(kdb::dict_decode({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, d, why), 0) << why;
  EXPECT_EQ(d.records.size(), 1u);
  EXPECT_EQ(run("missing.ddl", "out.dbd", err), 1);
  EXPECT_NE(err.find("missing.ddl: No such file"), std::string::npos) << err;
}

}  // namespace

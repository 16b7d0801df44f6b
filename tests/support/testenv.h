#pragma once
#include <QByteArray>
#include <QString>
#include <QtTest>

namespace vltest {

// Gives the test process its own data folder: names the application like the program
// and empties its per-user data folder, so every run starts from a first start.
void prepareEnvironment();

// Removes everything in the application's data folder (database included).
void wipeDataFolder();

// Closes and unregisters Qt's default database connection.
void closeDatabase();

// Folder holding the test's own files, under the build tree.
QString scratchDir(const QString &name);

// The build tree the test was built in, where the program itself (veltorin) lies.
QString buildDir();

} // namespace vltest

// QTEST_MAIN with the environment prepared before the application object exists.
#define VL_TEST_MAIN(TestObject)        \
    int main(int argc, char *argv[])    \
    {                                   \
        vltest::prepareEnvironment();   \
        QTEST_MAIN_IMPL(TestObject)     \
    }

#pragma once
#include <QString>

// Result of opening the local database at start-up.
enum DbResult { DbOk = 0, DbCannotOpen = 1, DbNewer = 2 };

// Opens vl5.db in the per-user data folder as Qt's default connection, creates the
// schema on first use and migrates an older vl.db. The application name must be set.
int openDatabase();

// Creates the tables of a new database on the default connection (tests use it on an
// in-memory database).
void createSchema();

// Folder and file of the database (the application name must be set).
QString databaseFolder();
QString databasePath();

// Closes the default connection and deletes vl5.db; the caller restarts the program.
bool removeDatabase();

// Looks up one configs row by key directly (used before the application object exists).
// Returns a null string when there is no such row or no database.
QString readConfigValue(const QString &key);

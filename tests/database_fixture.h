#pragma once

// Tests of the data set on a database server: each test gets a fresh
// database of the test program's private server, prepared for the program,
// and opens stores on it with folders of their own.

#include "core/models.h"
#include "pg_server.h"
#include "storage/database/database_transfer.h"
#include "storage/database/pg_connection.h"
#include "storage/store.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace saku::test {

class DatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        url = sharedPgServer().createDatabase(QString::fromLatin1(info->name()).toLower());
        initializeDatabase(url);
    }

    QString local(const QString& name) const { return tmp.filePath(name); }

    // A store on the database with `name` as this computer's folder, read
    // as the program reads it at start (no automatic backup).
    std::unique_ptr<Store> open(const QString& name) {
        auto store = std::make_unique<Store>();
        store->useDatabase(url);
        store->loadForStart(local(name), {});
        return store;
    }

    // The first value of the first row of `sql`.
    int64_t number(const char* sql) {
        PgConnection db(url);
        return db.exec(sql).number(0, 0);
    }

    QTemporaryDir tmp;
    QString url;
};

inline Employee* employee(Data& data, const QString& id) {
    for (Employee& e : data.employees)
        if (e.id == id) return &e;
    return nullptr;
}

// Runs the event loop until `done` holds or `ms` passed.
inline bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

}  // namespace saku::test

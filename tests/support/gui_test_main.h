#pragma once

// The main function of a widget test: fresh settings folders, the program's
// organisation and application names (which the stores are keyed by), then
// the test object run by QtTest. Tests include it in place of QTEST_MAIN.

#include "support/fresh_settings.h"

#include <QApplication>
#include <QTest>

#define KAVO_GUI_TEST_MAIN(TestObject)                                   \
    int main(int argc, char* argv[])                                     \
    {                                                                    \
        kavo::test::useFreshSettingsFolders();                           \
        QApplication app(argc, argv);                                    \
        QApplication::setOrganizationName(QStringLiteral("Oxeli"));      \
        QApplication::setApplicationName(QStringLiteral("Kavo Studio")); \
        QApplication::setApplicationVersion(QStringLiteral("0.2.0"));    \
        TestObject test;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                       \
        return QTest::qExec(&test, argc, argv);                          \
    }

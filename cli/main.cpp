/*
 * Runs one command per start: the first argument selects a Command by name, parse() sorts the rest
 * into an Invocation, and the command's function returns the exit status. Wrong usage gives 2 and
 * an exception from the command gives 1, with the message passed to err. The command name has to
 * come first, so `--data-dir DIR sites` is refused as an unknown command.
 */
#include "cli.h"

#include <QCoreApplication>
#include <exception>
#include <new>

using namespace saku;
using namespace saku::cli;

namespace {

// Asked for, the usage is the result and goes to standard output; printed
// because the command was missing, it is a failure's message.
void printUsage(void (*print)(const QString&)) {
    print(QStringLiteral("使い方: saku-cli <コマンド> [--data-dir DIR] [オプション] [引数]"));
    for (const Command& c : commands()) print(QStringLiteral("  ") + c.usage);
    print(QStringLiteral("どのコマンドにも: --force-unlock（別のコンピューターのロックを引き継ぐ）"));
    print(
        QStringLiteral("どのコマンドにも: --database URL（データベースサーバーのデータを使う。環境変数 "
                       "SAKU_MANAGER_DATABASE_URL でも指定できます）"));
}

// Options may stand before or after the positional arguments; "--" ends them.
bool parse(const Command& c, const QStringList& args, Invocation& inv) {
    QStringList valueOptions = c.valueOptions;
    // These two are accepted by every command, so the commands do not list them themselves.
    valueOptions << QStringLiteral("data-dir") << QStringLiteral("database");
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only a leading "--" marks an option; `-x` is taken as a positional argument.
        if (optionsEnded || !a.startsWith(QStringLiteral("--"))) {
            inv.positional << a;
            continue;
        }
        if (a == QStringLiteral("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = a.mid(2);
        QString value;
        bool inlineValue = false;
        // Split at the first '=', so `--database=a=b` gives the name "database" and the value
        // "a=b".
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        if (valueOptions.contains(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    err(QStringLiteral("オプション --%1 には値が必要です").arg(name));
                    return false;
                }
                // The next argument is taken whatever it looks like: in `--from --json` the value
                // is "--json". The increment keeps the loop from reading it again.
                value = args[++i];
            }
            // A repeated option overwrites the earlier value, so the last one counts.
            inv.values[name] = value;
        } else if ((c.flagOptions.contains(name) || name == QStringLiteral("force-unlock")) && !inlineValue) {
            inv.flags.insert(name);
        } else {
            err(QStringLiteral("不明なオプションです: %1").arg(a));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printUsage(err);
        return 2;
    }
    if (args.first() == QStringLiteral("help") || args.first() == QStringLiteral("--help") ||
        args.first() == QStringLiteral("-h")) {
        printUsage(out);
        return 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : commands()) {
        if (c.name != name) continue;
        Invocation inv;
        if (!parse(c, args, inv)) {
            err(QStringLiteral("使い方: saku-cli ") + c.usage);
            return 2;
        }
        try {
            return c.run(inv);
        } catch (const Error& e) {
            err(e.message());
            // std::bad_alloc derives from std::exception, so its handler must stay above the
            // general one or its own message would never appear.
            return 1;
        } catch (const std::bad_alloc&) {
            err(QStringLiteral("メモリが足りないため、処理を中止しました。"));
            return 1;
        } catch (const std::exception& e) {
            err(QString::fromUtf8(e.what()));
            return 1;
        }
    }
    err(QStringLiteral("不明なコマンドです: %1").arg(name));
    printUsage(err);
    return 2;
}

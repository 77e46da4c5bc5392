/*
 * Builds the Getting started dialog: a text browser showing one HTML page, with a Close button
 * beneath it. pageText() assembles the page from five headed sections, each a translated paragraph
 * whose placeholders take menu and button names. Those names come from named() and menuPath(),
 * which look the source texts up with QCoreApplication::translate under the contexts given, strip
 * the mnemonic and set them in bold. The page is built on each call, so it follows whatever
 * translation is installed at that moment.
 */
#include "gettingstarted.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// A name as the window shows it, without the mnemonic's ampersand, set apart in bold.
QString named(const char *context, const char *text)
{
    // Static, so the pattern is compiled once. The first branch removes a whole parenthesised
    // mnemonic, the second any ampersand with a character after it.
    static const QRegularExpression mnemonic(QStringLiteral("\\(&.\\)|&(?=.)"));
    QString shown = QCoreApplication::translate(context, text);
    // "文件(&F)" as well as "&File".
    shown.remove(mnemonic);
    // Escaping comes after the mnemonic is removed, so the ampersands it strips are never turned
    // into entities first.
    return QStringLiteral("<b>%1</b>").arg(shown.toHtmlEscaped());
}

// The menu is always looked up under MainWindow and the item under its own context. For example,
// menuPath("&File", "BackupActions", "Back up...") with no translation gives "<b>File</b> &gt;
// <b>Back up...</b>"; the separator is already an entity because it goes into HTML.
QString menuPath(const char *menu, const char *context, const char *item)
{
    return named("MainWindow", menu) + QStringLiteral(" &gt; ") + named(context, item);
}

}

GettingStarted::GettingStarted(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Getting started"));
    // Removes the title bar's context help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    browser = new QTextBrowser;
    // Clicking a link in the browser does not load it.
    browser->setOpenLinks(false);
    browser->setHtml(pageText());
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Close has the reject role, so the box emits rejected and the dialog closes through reject().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(browser);
    layout->addWidget(buttons);
    resize(600, 560);
}

QString GettingStarted::pageText()
{
    // Computed once because the Exchange page is named in two sections.
    const QString exchangePage = named("MainWindow", "Exchange");
    QStringList parts;
    parts << QStringLiteral("<h2>%1</h2>").arg(tr("Getting started").toHtmlEscaped());
    parts << QStringLiteral("<h3>%1</h3><p>%2</p>")
                 .arg(tr("1. Connect the meter"),
                      tr("Plug the meter into this PC with its USB cable and switch it on, then choose %1. "
                         "The status bar says %2 once the link is up.")
                          .arg(menuPath("&Option", "MainWindow", "Connect..."), named("MainWindow", "Connected.")));
    parts << QStringLiteral("<h3>%1</h3><p>%2</p>")
                 .arg(tr("2. Synchronize"),
                      tr("On the %1 page press %2: the meter's test results come to this PC and the status bar says "
                         "how many were new. You are then asked %3 Answer No as long as this PC does not hold the "
                         "meter's users and programs: Yes clears the meter and gives it this PC's users, programs "
                         "and plans.")
                          .arg(exchangePage, named("ComExchange", "Synchronization"),
                               named("ComExchange", "Clear all data on the device?")));
    parts << QStringLiteral("<h3>%1</h3><p>%2</p>")
                 .arg(tr("3. Set up users, programs and plans"),
                      tr("The first synchronization offers to take the meter's users and programs into this PC; "
                         "%1 on the %2 page does the same at any time. Names lose their spaces and commas, as the "
                         "meter requires. Add or change users on the %3 page, test points with their lower and "
                         "upper limits on the %4 page, and the rounds of test points on the %5 page. The next "
                         "synchronization answered with Yes sends them to the meter.")
                          .arg(named("ComExchange", "Take the meter's users and programs"), exchangePage,
                               named("MainWindow", "User"), named("MainWindow", "Program"),
                               named("MainWindow", "Plan")));
    parts << QStringLiteral("<h3>%1</h3><p>%2</p>")
                 .arg(tr("4. Look at the results and make reports"),
                      tr("The %1 page lists every test result; filter it by date, user, location or plan, and "
                         "print it or export it. %2 makes a trend report by location, user or plan, shown on the "
                         "%3 page, where it can be printed or saved as PDF.")
                          .arg(named("MainWindow", "Record"), menuPath("&File", "MainWindow", "&New..."),
                               named("MainWindow", "Report")));
    parts << QStringLiteral("<h3>%1</h3><p>%2</p>")
                 .arg(tr("5. Keep a backup"),
                      tr("%1 writes a copy of all data to a file, best on another disk or a USB stick; %2 brings "
                         "such a copy back. The program also keeps a copy of its own every day. %3 shows who "
                         "changed what, and when.")
                          .arg(menuPath("&File", "BackupActions", "Back up..."),
                               menuPath("&File", "BackupActions", "Restore..."),
                               menuPath("&Option", "MainWindow", "History...")));
    // Each part is a complete heading or paragraph, so no separator is needed.
    return parts.join(QString());
}

// Any bytes as a statistics file picked with the open-file action: the groups read stay within
// the reader's limits, whatever the keys, sections, quoting and counts say.
#include "fuzzcheck.h"
#include "reports/statfilereader.h"

#include <QCoreApplication>
#include <cstdint>

static QCoreApplication *application = nullptr;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // QSettings and the temporary file want an application object.
    // Never destroyed: the SQL and font statics it would touch are gone by then.
    application = new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    const QByteArray contents(reinterpret_cast<const char *>(bytes), qsizetype(size));
    const StatFileData data = StatFileReader::parse(contents);
    const int groups = data.groupCount();
    FUZZ_CHECK(groups <= StatFileReader::maxGroups);
    FUZZ_CHECK(data.periodNameLists.size() == groups && data.valueLists.size() == groups);
    for (int i = 0; i < groups; ++i) {
        const qsizetype periods = data.periodNameLists.at(i).size();
        FUZZ_CHECK(periods <= StatFileReader::maxPeriods);
        FUZZ_CHECK(data.valueLists.at(i).size() <= 3 * periods);
    }
    return 0;
}

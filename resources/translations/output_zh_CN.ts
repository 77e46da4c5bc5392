<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CommandLine</name>
    <message>
        <source>unexpected argument: %1</source>
        <translation>多余的参数：%1</translation>
    </message>
    <message>
        <source>unknown option: %1</source>
        <translation>未知选项：%1</translation>
    </message>
    <message>
        <source>Usage: koravex %1</source>
        <translation>用法：koravex %1</translation>
    </message>
    <message>
        <source>replace a FILE that exists (never data.db); also with --backup</source>
        <translation>替换已存在的 FILE（绝不替换 data.db）；也适用于 --backup</translation>
    </message>
    <message>
        <source>start with the simulated meter instead of a real one</source>
        <translation>使用模拟仪器代替真实仪器启动</translation>
    </message>
    <message>
        <source>create the data folder, data.db and settings.ini where missing, print the folder; with a server in database, create its schema on an empty database</source>
        <translation>创建缺少的数据文件夹、data.db 和 settings.ini，并显示该文件夹；database 设置为服务器时，在空数据库上创建其结构</translation>
    </message>
    <message>
        <source>copy data.db into the provisioned, empty server database named by database, in one transaction, and print the counts</source>
        <translation>在一个事务中将 data.db 复制到 database 设置所指的、已初始化且为空的服务器数据库，并显示各表行数</translation>
    </message>
    <message>
        <source>read a password from standard input, print its settings.ini line</source>
        <translation>从标准输入读取密码，显示其 settings.ini 行</translation>
    </message>
    <message>
        <source>write a trend report without a window, grouped by location, user or plan</source>
        <translation>不打开窗口生成趋势报告，按位置、用户或计划分组</translation>
    </message>
    <message>
        <source>the time range and its periods (required)</source>
        <translation>时间范围及其周期（必填）</translation>
    </message>
    <message>
        <source>number of periods, 1 to 14 (day, week, month, year; default 2)</source>
        <translation>周期数，1 到 14（day、week、month、year；默认 2）</translation>
    </message>
    <message>
        <source>first day (range only, required there)</source>
        <translation>第一天（仅用于 range，且必填）</translation>
    </message>
    <message>
        <source>last day (default today; not with all)</source>
        <translation>最后一天（默认今天；不能与 all 同用）</translation>
    </message>
    <message>
        <source>write the charts as a PDF file</source>
        <translation>将图表写入 PDF 文件</translation>
    </message>
    <message>
        <source>write the statistics file</source>
        <translation>写入统计文件</translation>
    </message>
    <message>
        <source>show this list and exit</source>
        <translation>显示此列表并退出</translation>
    </message>
    <message>
        <source>Usage: koravex [option]</source>
        <translation>用法：koravex [选项]</translation>
    </message>
    <message>
        <source>Without an option the program opens its window.</source>
        <translation>不带选项时程序打开主窗口。</translation>
    </message>
    <message>
        <source>Report exit codes: 0 written, 2 bad arguments, 3 database unusable, 4 no matching test results, 5 a file cannot be written.</source>
        <translation>报告退出码：0 已写入，2 参数错误，3 数据库不可用，4 没有符合条件的测试结果，5 文件无法写入。</translation>
    </message>
    <message>
        <source>write a consistent copy of data.db to FILE</source>
        <translation>将 data.db 的一致副本写入 FILE</translation>
    </message>
    <message>
        <source>replace the contents of data.db with the backup FILE (--yes confirms); with personal accounts an administrator&apos;s NAME, its password read from standard input</source>
        <translation>用备份 FILE 替换 data.db 的内容（--yes 表示确认）；使用个人账户时须给出管理员的 NAME，其密码从标准输入读取</translation>
    </message>
    <message>
        <source>print the program&apos;s version and exit</source>
        <translation>显示程序版本并退出</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Print...</source>
        <translation>打印...</translation>
    </message>
    <message>
        <source>Print the test records as listed</source>
        <translation>按当前列表打印测试记录</translation>
    </message>
    <message>
        <source>Export PDF...</source>
        <translation>导出 PDF...</translation>
    </message>
    <message>
        <source>Save the test records as listed, or the report shown, as a PDF file</source>
        <translation>将当前列出的测试记录或显示的报告保存为 PDF 文件</translation>
    </message>
</context>
<context>
    <name>RecordListReport</name>
    <message>
        <source>Printed: %1</source>
        <translation>打印时间：%1</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第 %1 页，共 %2 页</translation>
    </message>
    <message>
        <source>Test records</source>
        <translation>测试记录</translation>
    </message>
    <message>
        <source>Date range: %1</source>
        <translation>日期范围：%1</translation>
    </message>
    <message>
        <source>Filters: %1</source>
        <translation>过滤条件：%1</translation>
    </message>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Records: %1    %2: %3    %4: %5    %6: %7</source>
        <translation>记录：%1    %2：%3    %4：%5    %6：%7</translation>
    </message>
    <message>
        <source>No records match the filters.</source>
        <translation>没有符合过滤条件的记录。</translation>
    </message>
</context>
<context>
    <name>RecordManage</name>
    <message>
        <source>Print...</source>
        <translation>打印...</translation>
    </message>
    <message>
        <source>Export PDF...</source>
        <translation>导出 PDF...</translation>
    </message>
    <message>
        <source>all dates</source>
        <translation>所有日期</translation>
    </message>
    <message>
        <source>Writing the pages...</source>
        <translation>正在生成页面...</translation>
    </message>
    <message>
        <source>records</source>
        <translation>测试记录</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>导出 PDF</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Can&apos;t save to the disk.</source>
        <translation>无法保存到磁盘。</translation>
    </message>
</context>
<context>
    <name>ReportChart</name>
    <message>
        <source>Export PDF...</source>
        <translation>导出 PDF...</translation>
    </message>
    <message>
        <source>Export PDF</source>
        <translation>导出 PDF</translation>
    </message>
    <message>
        <source>The report has no charts.</source>
        <translation>该报告没有图表。</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Can&apos;t save to the disk.</source>
        <translation>无法保存到磁盘。</translation>
    </message>
</context>
<context>
    <name>ReportCommand</name>
    <message>
        <source>it is not a database or is damaged</source>
        <translation>它不是数据库或已损坏</translation>
    </message>
    <message>
        <source>%1 exists; add --force to replace it</source>
        <translation>%1 已存在；加上 --force 才会替换它</translation>
    </message>
    <message>
        <source>cannot write %1: its folder does not exist</source>
        <translation>无法写入 %1：其文件夹不存在</translation>
    </message>
    <message>
        <source>%1 is the database; a report never replaces it</source>
        <translation>%1 是数据库；报告绝不会覆盖它</translation>
    </message>
    <message>
        <source>unknown option: %1</source>
        <translation>未知选项：%1</translation>
    </message>
    <message>
        <source>%1 is given more than once</source>
        <translation>%1 给出了不止一次</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>--report needs location, user or plan</source>
        <translation>--report 需要 location、user 或 plan</translation>
    </message>
    <message>
        <source>--period is missing (all, range, day, week, month or year)</source>
        <translation>缺少 --period（all、range、day、week、month 或 year）</translation>
    </message>
    <message>
        <source>--period needs all, range, day, week, month or year</source>
        <translation>--period 需要 all、range、day、week、month 或 year</translation>
    </message>
    <message>
        <source>--count only applies to day, week, month and year</source>
        <translation>--count 只适用于 day、week、month 和 year</translation>
    </message>
    <message>
        <source>--count needs a whole number from 1 to 14</source>
        <translation>--count 需要 1 到 14 之间的整数</translation>
    </message>
    <message>
        <source>--to does not apply to --period all, which reaches the newest record</source>
        <translation>--to 不适用于 --period all，它一直到最新的记录</translation>
    </message>
    <message>
        <source>%1 is not a date of the form YYYY-MM-DD</source>
        <translation>%1 不是 YYYY-MM-DD 格式的日期</translation>
    </message>
    <message>
        <source>%1 lies before 2001-01-01</source>
        <translation>%1 早于 2001-01-01</translation>
    </message>
    <message>
        <source>--from only applies to --period range</source>
        <translation>--from 只适用于 --period range</translation>
    </message>
    <message>
        <source>--period range needs --from</source>
        <translation>--period range 需要 --from</translation>
    </message>
    <message>
        <source>nothing to write: give --pdf FILE, --sta FILE or both</source>
        <translation>没有要写入的文件：请给出 --pdf 文件、--sta 文件或两者</translation>
    </message>
    <message>
        <source>--pdf and --sta name the same file</source>
        <translation>--pdf 和 --sta 指向同一个文件</translation>
    </message>
    <message>
        <source>there is no database at %1</source>
        <translation>%1 处没有数据库</translation>
    </message>
    <message>
        <source>it holds no KORAVEX data of this version (koravex --provision creates it)</source>
        <translation>其中没有本版本的 KORAVEX 数据（可用 koravex --provision 创建）</translation>
    </message>
    <message>
        <source>no table of test records</source>
        <translation>没有测试记录表</translation>
    </message>
    <message>
        <source>the database %1 cannot be used: %2</source>
        <translation>无法使用数据库 %1：%2</translation>
    </message>
    <message>
        <source>cannot create a temporary folder: %1</source>
        <translation>无法创建临时文件夹：%1</translation>
    </message>
    <message>
        <source>cannot write %1</source>
        <translation>无法写入 %1</translation>
    </message>
</context>
</TS>

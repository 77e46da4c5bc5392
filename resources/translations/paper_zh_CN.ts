<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PageFrame</name>
    <message>
        <source>Site name not set</source>
        <translation>未设置场所名称</translation>
    </message>
    <message>
        <source>Data source: %1</source>
        <translation>数据来源：%1</translation>
    </message>
    <message>
        <source>Date range: %1</source>
        <translation>日期范围：%1</translation>
    </message>
    <message>
        <source>Printed: %1 by %2, %3 %4</source>
        <translation>打印时间：%1，打印人：%2，%3 %4</translation>
    </message>
    <message>
        <source>Page %1 of %2</source>
        <translation>第 %1 页，共 %2 页</translation>
    </message>
</context>
<context>
    <name>ReportPdf</name>
    <message>
        <source>Grouped by location</source>
        <translation>按位置分组</translation>
    </message>
    <message>
        <source>Grouped by user</source>
        <translation>按用户分组</translation>
    </message>
    <message>
        <source>Grouped by plan</source>
        <translation>按计划分组</translation>
    </message>
    <message>
        <source>no data</source>
        <translation>无数据</translation>
    </message>
    <message>
        <source>Trend report</source>
        <translation>趋势报告</translation>
    </message>
    <message>
        <source>Period</source>
        <translation>期间</translation>
    </message>
    <message>
        <source>n</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>Pass %</source>
        <translation>合格 %</translation>
    </message>
    <message>
        <source>Caution %</source>
        <translation>警告 %</translation>
    </message>
    <message>
        <source>Fail %</source>
        <translation>不合格 %</translation>
    </message>
    <message>
        <source>Limits in force (RLU): %1</source>
        <translation>现行限值（RLU）：%1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Site name...</source>
        <translation>场所名称...</translation>
    </message>
    <message>
        <source>Set the site name printed at the top of every PDF.</source>
        <translation>设置每份 PDF 顶部打印的场所名称。</translation>
    </message>
    <message>
        <source>Site name</source>
        <translation>场所名称</translation>
    </message>
    <message>
        <source>Name of the site, printed at the top of every PDF:</source>
        <translation>场所名称，打印在每份 PDF 的顶部：</translation>
    </message>
</context>
</TS>

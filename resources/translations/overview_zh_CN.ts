<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>Overview...</source>
        <translation>总览...</translation>
    </message>
    <message>
        <source>The whole site at a glance: pass rate, failing test points, meters.</source>
        <translation>全场一览：合格率、不合格检测点、仪器。</translation>
    </message>
    <message>
        <source>Plan:</source>
        <translation>计划：</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>位置：</translation>
    </message>
</context>
<context>
    <name>OverviewPdf</name>
    <message>
        <source>Overview</source>
        <translation>总览</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>月份</translation>
    </message>
    <message>
        <source>n</source>
        <translation>n</translation>
    </message>
    <message>
        <source>Pass</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>Caution</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>不合格</translation>
    </message>
    <message>
        <source>Pass rate</source>
        <translation>合格率</translation>
    </message>
    <message>
        <source>n (%1)</source>
        <translation>n（%1）</translation>
    </message>
    <message>
        <source>Pass rate (%1)</source>
        <translation>合格率（%1）</translation>
    </message>
    <message>
        <source>Test points with the highest fail rate</source>
        <translation>不合格率最高的检测点</translation>
    </message>
    <message>
        <source>No fails in this range.</source>
        <translation>此范围内没有不合格。</translation>
    </message>
    <message>
        <source>Test point</source>
        <translation>检测点</translation>
    </message>
    <message>
        <source>Fails</source>
        <translation>不合格数</translation>
    </message>
    <message>
        <source>Fail rate</source>
        <translation>不合格率</translation>
    </message>
    <message>
        <source>Last fail</source>
        <translation>最近不合格</translation>
    </message>
    <message>
        <source>Last synchronisation of each meter</source>
        <translation>各仪器最近一次同步</translation>
    </message>
    <message>
        <source>No synchronisation recorded.</source>
        <translation>没有同步记录。</translation>
    </message>
    <message>
        <source>Meter</source>
        <translation>仪器</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Records stored</source>
        <translation>已存记录</translation>
    </message>
    <message>
        <source>Records received</source>
        <translation>已收记录</translation>
    </message>
    <message>
        <source>Follow-ups</source>
        <translation>跟进</translation>
    </message>
    <message>
        <source>%1 open, %2 overdue</source>
        <translation>%1 项未完成，%2 项逾期</translation>
    </message>
</context>
<context>
    <name>OverviewWindow</name>
    <message>
        <source>Overview</source>
        <translation>总览</translation>
    </message>
    <message>
        <source>Export PDF...</source>
        <translation>导出 PDF...</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>从：</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>到：</translation>
    </message>
    <message>
        <source>Beside the whole site:</source>
        <translation>与全场对比：</translation>
    </message>
    <message>
        <source>Pass rate per month</source>
        <translation>每月合格率</translation>
    </message>
    <message>
        <source>Test point</source>
        <translation>检测点</translation>
    </message>
    <message>
        <source>n</source>
        <translation>n</translation>
    </message>
    <message>
        <source>Fails</source>
        <translation>不合格数</translation>
    </message>
    <message>
        <source>Fail rate</source>
        <translation>不合格率</translation>
    </message>
    <message>
        <source>Last fail</source>
        <translation>最近不合格</translation>
    </message>
    <message>
        <source>Click a test point to see its records.</source>
        <translation>点击检测点查看其记录。</translation>
    </message>
    <message>
        <source>Test points with the highest fail rate</source>
        <translation>不合格率最高的检测点</translation>
    </message>
    <message>
        <source>Meter</source>
        <translation>仪器</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Records stored</source>
        <translation>已存记录</translation>
    </message>
    <message>
        <source>Records received</source>
        <translation>已收记录</translation>
    </message>
    <message>
        <source>Last synchronisation of each meter</source>
        <translation>各仪器最近一次同步</translation>
    </message>
    <message>
        <source>The figures could not be read: %1</source>
        <translation>无法读取数据：%1</translation>
    </message>
    <message>
        <source>Nothing</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Follow-ups: %1 open, %2 overdue</source>
        <translation>跟进：%1 项未完成，%2 项逾期</translation>
    </message>
    <message>
        <source>Counted from the per-day totals.</source>
        <translation>按每日合计统计。</translation>
    </message>
    <message>
        <source>Counted from the records.</source>
        <translation>按记录统计。</translation>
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
        <source>Can't save to the disk.</source>
        <translation>无法保存到磁盘。</translation>
    </message>
    <message>
        <source>no data</source>
        <translation>无数据</translation>
    </message>
    <message>
        <source>Whole site</source>
        <translation>全场</translation>
    </message>
</context>
</TS>

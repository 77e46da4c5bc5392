<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>FollowupActionDialog</name>
    <message>
        <source>Record action</source>
        <translation>记录措施</translation>
    </message>
    <message>
        <source>Action:</source>
        <translation>措施：</translation>
    </message>
    <message>
        <source>Details:</source>
        <translation>说明：</translation>
    </message>
    <message>
        <source>Done by:</source>
        <translation>执行人：</translation>
    </message>
    <message>
        <source>Done at:</source>
        <translation>执行时间：</translation>
    </message>
</context>
<context>
    <name>FollowupActions</name>
    <message>
        <source>Follow-ups...</source>
        <translation>跟进...</translation>
    </message>
    <message>
        <source>Show the follow-ups of failed tests: actions, retests and closing.</source>
        <translation>显示不合格检测的跟进：措施、复测和关闭。</translation>
    </message>
    <message>
        <source>Open the follow-ups</source>
        <translation>打开跟进</translation>
    </message>
    <message>
        <source>Follow-ups: %1 open, %2 overdue</source>
        <translation>跟进：%1 未完成，%2 逾期</translation>
    </message>
</context>
<context>
    <name>FollowupModel</name>
    <message>
        <source>Re-cleaned</source>
        <translation>重新清洁</translation>
    </message>
    <message>
        <source>Re-sanitized</source>
        <translation>重新消毒</translation>
    </message>
    <message>
        <source>Equipment repaired</source>
        <translation>设备已维修</translation>
    </message>
    <message>
        <source>Operator retrained</source>
        <translation>操作员已再培训</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>%1 (%2, %3)</source>
        <translation>%1（%2，%3）</translation>
    </message>
    <message>
        <source>%1 %2, RLU %3, %4</source>
        <translation>%1 %2，RLU %3，%4</translation>
    </message>
    <message>
        <source>%1, overdue</source>
        <translation>%1，逾期</translation>
    </message>
    <message>
        <source>%1: investigate</source>
        <translation>%1：需调查</translation>
    </message>
    <message>
        <source>Failed test</source>
        <translation>不合格检测</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Surface</source>
        <translation>表面</translation>
    </message>
    <message>
        <source>RLU</source>
        <translation>RLU</translation>
    </message>
    <message>
        <source>Limits</source>
        <translation>限值</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Plan</source>
        <translation>计划</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>措施</translation>
    </message>
    <message>
        <source>Retest</source>
        <translation>复测</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Fails in a row</source>
        <translation>连续不合格</translation>
    </message>
    <message>
        <source>open</source>
        <translation>未处理</translation>
    </message>
    <message>
        <source>action recorded</source>
        <translation>已记录措施</translation>
    </message>
    <message>
        <source>retest passed</source>
        <translation>复测合格</translation>
    </message>
    <message>
        <source>retest failed</source>
        <translation>复测不合格</translation>
    </message>
    <message>
        <source>closed</source>
        <translation>已关闭</translation>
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
        <source>%1 d %2 h</source>
        <translation>%1 天 %2 小时</translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation>%1 小时</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 分钟</translation>
    </message>
</context>
<context>
    <name>FollowupOpenDialog</name>
    <message>
        <source>Open follow-ups for earlier fails</source>
        <translation>为以前的不合格打开跟进</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>日期：</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Open follow-ups</source>
        <translation>打开跟进</translation>
    </message>
    <message>
        <source>Fails without a follow-up (tick those to follow up):</source>
        <translation>没有跟进的不合格（勾选要跟进的）：</translation>
    </message>
    <message>
        <source>%1 %2  %3 / %4  RLU %5  %6  %7</source>
        <translation>%1 %2  %3 / %4  RLU %5  %6  %7</translation>
    </message>
    <message>
        <source>No fails without a follow-up in this range.</source>
        <translation>此范围内没有未跟进的不合格。</translation>
    </message>
</context>
<context>
    <name>FollowupReport</name>
    <message>
        <source>Corrective action report</source>
        <translation>纠正措施报告</translation>
    </message>
    <message>
        <source>Location: %1</source>
        <translation>位置：%1</translation>
    </message>
    <message>
        <source>Failed test</source>
        <translation>不合格检测</translation>
    </message>
    <message>
        <source>Test point</source>
        <translation>检测点</translation>
    </message>
    <message>
        <source>RLU (limits)</source>
        <translation>RLU（限值）</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>措施</translation>
    </message>
    <message>
        <source>By, when</source>
        <translation>执行人、时间</translation>
    </message>
    <message>
        <source>Retest (result, RLU)</source>
        <translation>复测（结果，RLU）</translation>
    </message>
    <message>
        <source>Status, closed by</source>
        <translation>状态、关闭人</translation>
    </message>
    <message>
        <source>Follow-ups: %1; closed: %2; retest passed: %3; retest failed: %4; action recorded: %5; open: %6</source>
        <translation>跟进：%1；已关闭：%2；复测合格：%3；复测不合格：%4；已记录措施：%5；未处理：%6</translation>
    </message>
    <message>
        <source>With an action: %1; overdue without an action: %2; %3 or more fails in a row: %4</source>
        <translation>有措施：%1；无措施且逾期：%2；连续 %3 次及以上不合格：%4</translation>
    </message>
    <message>
        <source>%1 in a row</source>
        <translation>连续 %1 次</translation>
    </message>
    <message>
        <source>%1 (%2-%3)</source>
        <translation>%1（%2-%3）</translation>
    </message>
    <message>
        <source>%1 %2, %3, %4</source>
        <translation>%1 %2，%3，%4</translation>
    </message>
    <message>
        <source>No follow-ups in this range.</source>
        <translation>此范围内没有跟进。</translation>
    </message>
</context>
<context>
    <name>FollowupWindow</name>
    <message>
        <source>Follow-ups</source>
        <translation>跟进</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Not settled</source>
        <translation>未完结</translation>
    </message>
    <message>
        <source>Record action...</source>
        <translation>记录措施...</translation>
    </message>
    <message>
        <source>Close follow-up</source>
        <translation>关闭跟进</translation>
    </message>
    <message>
        <source>Earlier fails...</source>
        <translation>以前的不合格...</translation>
    </message>
    <message>
        <source>Corrective action report...</source>
        <translation>纠正措施报告...</translation>
    </message>
    <message>
        <source>Status:</source>
        <translation>状态：</translation>
    </message>
    <message>
        <source>Date:</source>
        <translation>日期：</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>位置：</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>All locations</source>
        <translation>全部位置</translation>
    </message>
    <message>
        <source>Open: %1, overdue: %2</source>
        <translation>未完结：%1，逾期：%2</translation>
    </message>
    <message>
        <source>This follow-up was changed on another PC meanwhile; nothing was saved. The list is read again: look at it and record again if still needed.</source>
        <translation>此跟进在此期间已被另一台电脑更改；未保存任何内容。列表已重新读取：请查看，如仍需要请重新记录。</translation>
    </message>
    <message>
        <source>A follow-up closes once an action is recorded and its retest passed.</source>
        <translation>跟进在记录了措施且复测合格后才能关闭。</translation>
    </message>
    <message>
        <source>The follow-up could not be saved: %1</source>
        <translation>无法保存跟进：%1</translation>
    </message>
    <message>
        <source>Choose a follow-up first.</source>
        <translation>请先选择一个跟进。</translation>
    </message>
    <message>
        <source>This follow-up is closed.</source>
        <translation>此跟进已关闭。</translation>
    </message>
    <message>
        <source>Closing a follow-up needs a supervisor.</source>
        <translation>关闭跟进需要主管。</translation>
    </message>
    <message>
        <source>The follow-ups could not be opened: %1</source>
        <translation>无法打开跟进：%1</translation>
    </message>
    <message>
        <source>Corrective action report</source>
        <translation>纠正措施报告</translation>
    </message>
    <message>
        <source>PDF files (*.pdf)</source>
        <translation>PDF 文件 (*.pdf)</translation>
    </message>
    <message>
        <source>Cannot write %1</source>
        <translation>无法写入 %1</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>follow-up opened</source>
        <translation>跟进已打开</translation>
    </message>
    <message>
        <source>follow-up action recorded</source>
        <translation>跟进措施已记录</translation>
    </message>
    <message>
        <source>follow-up retest linked</source>
        <translation>跟进复测已关联</translation>
    </message>
    <message>
        <source>follow-up closed</source>
        <translation>跟进已关闭</translation>
    </message>
    <message>
        <source>Follow-up</source>
        <translation>跟进</translation>
    </message>
    <message>
        <source>Previous follow-up</source>
        <translation>上一个跟进</translation>
    </message>
    <message>
        <source>Retest</source>
        <translation>复测</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation>合格</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>措施</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>说明</translation>
    </message>
    <message>
        <source>By</source>
        <translation>执行人</translation>
    </message>
    <message>
        <source>At</source>
        <translation>时间</translation>
    </message>
    <message>
        <source>Failed retests</source>
        <translation>复测不合格</translation>
    </message>
</context>
<context>
    <name>ReportCommand</name>
    <message>
        <source>the database holds no follow-ups yet (koravex --provision adds their table to a server)</source>
        <translation>数据库中还没有跟进（koravex --provision 会在服务器上添加其表）</translation>
    </message>
    <message>
        <source>There are no follow-ups in this range.</source>
        <translation>此范围内没有跟进。</translation>
    </message>
    <message>
        <source>--report needs location, user, plan or followups</source>
        <translation>--report 需要 location、user、plan 或 followups</translation>
    </message>
    <message>
        <source>--sta does not apply to --report followups, which is a PDF only</source>
        <translation>--sta 不适用于 --report followups，它只生成 PDF</translation>
    </message>
    <message>
        <source>nothing to write: give --pdf FILE</source>
        <translation>没有可写的内容：请给出 --pdf FILE</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>HistoryModel</name>
    <message>
        <source>trail missing</source>
        <translation>审计记录缺失</translation>
    </message>
    <message>
        <source>changed outside the program</source>
        <translation>在程序之外被更改</translation>
    </message>
    <message>
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>First rows</source>
        <translation>前几行</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>The history is broken at entry %1: it is not the entry a checkpoint recorded, so the history up to it was rewritten.</source>
        <translation>历史记录在第 %1 条处损坏：它不是检查点所记录的那一条，因此截至该条的历史已被改写。</translation>
    </message>
    <message>
        <source>The history is missing from the database.</source>
        <translation>数据库中的历史记录已缺失。</translation>
    </message>
    <message>
        <source>It agrees with %1 checkpoints.</source>
        <translation>与 %1 个检查点一致。</translation>
    </message>
    <message>
        <source>It was found missing or wound back once and goes on from entry %1.</source>
        <translation>历史记录曾被发现缺失或被回退，自第 %1 条起重新继续。</translation>
    </message>
    <message>
        <source>The site key is not at hand: the links of all entries were checked, the content of %1 entries could not be.</source>
        <translation>站点密钥不可用：已校验所有条目的链接，但有 %1 条的内容无法校验。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Audit trail</source>
        <translation>审计记录</translation>
    </message>
    <message>
        <source>The audit trail is missing from the database.</source>
        <translation>数据库中的审计记录已缺失。</translation>
    </message>
    <message>
        <source>The audit trail ends at entry %1, before the checkpoint of entry %2.</source>
        <translation>审计记录止于第 %1 条，早于第 %2 条的检查点。</translation>
    </message>
    <message>
        <source>Entry %1 of the audit trail is not the one its checkpoint recorded.</source>
        <translation>审计记录的第 %1 条与其检查点所记录的不符。</translation>
    </message>
    <message>
        <source>The last checkpoint known is entry %1 of %2.</source>
        <translation>已知的最后一个检查点是 %2 的第 %1 条。</translation>
    </message>
    <message>
        <source>No checkpoint of the trail is known.</source>
        <translation>没有已知的审计记录检查点。</translation>
    </message>
    <message>
        <source>This is recorded in the trail as "trail missing", and the trail goes on from there.</source>
        <translation>此情况已作为“审计记录缺失”记入审计记录，审计记录从此处继续。</translation>
    </message>
</context>
<context>
    <name>VerifyCommand</name>
    <message>
        <source>The database setting is not usable: %1</source>
        <translation>数据库设置不可用：%1</translation>
    </message>
    <message>
        <source>There is no database at %1.</source>
        <translation>%1 处没有数据库。</translation>
    </message>
    <message>
        <source>The database cannot be opened: %1</source>
        <translation>无法打开数据库：%1</translation>
    </message>
    <message>
        <source>%1 is not a database of this program.</source>
        <translation>%1 不是本程序的数据库。</translation>
    </message>
    <message>
        <source>%1 entries, none broken.</source>
        <translation>%1 条，均未损坏。</translation>
    </message>
    <message>
        <source>%1 entries, first broken: %2.</source>
        <translation>%1 条，第一条损坏的是：%2。</translation>
    </message>
</context>
<context>
    <name>AuditedRestore</name>
    <message>
        <source>The triggers that guard its audit trail were removed.</source>
        <translation>保护其审计记录的触发器已被删除。</translation>
    </message>
    <message>
        <source>Its audit trail cannot be read: %1</source>
        <translation>无法读取其审计记录：%1</translation>
    </message>
    <message>
        <source>Its audit trail is broken at entry %1.</source>
        <translation>其审计记录在第 %1 条处损坏。</translation>
    </message>
    <message>
        <source>The audit trail cannot be added to the database.</source>
        <translation>无法向数据库添加审计记录。</translation>
    </message>
    <message>
        <source>The entry of the restore could not be written.</source>
        <translation>无法写入恢复操作的记录条目。</translation>
    </message>
</context>
<context>
    <name>BackupActions</name>
    <message>
        <source>Log in as the administrator to restore the data.</source>
        <translation>请以管理员身份登录后再恢复数据。</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>check the audit trail with the site key and the checkpoints; exit 0 intact, 1 broken, 2 cannot check; with FILE, check that backup against the checkpoints it carries</source>
        <translation>用站点密钥和检查点校验审计记录；退出码 0 完好，1 损坏，2 无法校验；指定 FILE 时，用该备份自带的检查点校验该备份</translation>
    </message>
</context>
</TS>

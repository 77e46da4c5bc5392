<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>Access</name>
    <message>
        <source>operator</source>
        <translation>操作员</translation>
    </message>
    <message>
        <source>supervisor</source>
        <translation>主管</translation>
    </message>
    <message>
        <source>administrator</source>
        <translation>管理员</translation>
    </message>
</context>
<context>
    <name>AccountCommand</name>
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
        <source>The database has no table of accounts; run koravex --provision first.</source>
        <translation>数据库中没有账户表；请先运行 koravex --provision。</translation>
    </message>
    <message>
        <source>An account named %1 exists already.</source>
        <translation>名为 %1 的账户已存在。</translation>
    </message>
    <message>
        <source>The password needs at least %1 characters.</source>
        <translation>密码至少需要 %1 个字符。</translation>
    </message>
    <message>
        <source>The two passwords differ.</source>
        <translation>两次输入的密码不一致。</translation>
    </message>
    <message>
        <source>Account %1 added as %2.</source>
        <translation>已添加账户 %1，角色为 %2。</translation>
    </message>
    <message>
        <source>The account could not be added: %1</source>
        <translation>无法添加账户：%1</translation>
    </message>
    <message>
        <source>Usage: koravex --add-account NAME --role operator|supervisor|administrator</source>
        <translation>用法：koravex --add-account NAME --role operator|supervisor|administrator</translation>
    </message>
    <message>
        <source>%1 cannot be an account's name.</source>
        <translation>%1 不能作为账户名称。</translation>
    </message>
    <message>
        <source>unknown role: %1</source>
        <translation>未知角色：%1</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>add a personal account, reading its password twice from standard input; exit 0 added, 1 refused or failed, 2 bad arguments</source>
        <translation>添加个人账户，从标准输入读取两次密码；退出码 0 已添加，1 被拒绝或失败，2 参数错误</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The login could not be checked: %1</source>
        <translation>无法核对登录：%1</translation>
    </message>
    <message>
        <source>The name or the password is wrong.</source>
        <translation>名称或密码错误。</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>Choose a new password for %1.</source>
        <translation>请为 %1 设置新密码。</translation>
    </message>
    <message>
        <source>The password must be changed before the program can be used.</source>
        <translation>必须先修改密码才能使用本程序。</translation>
    </message>
    <message>
        <source>Choose a password other than the current one.</source>
        <translation>请选择与当前密码不同的密码。</translation>
    </message>
    <message>
        <source>The password could not be changed: %1</source>
        <translation>无法修改密码：%1</translation>
    </message>
</context>
<context>
    <name>NewPasswordDialog</name>
    <message>
        <source>New password</source>
        <translation>新密码</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>再次输入</translation>
    </message>
    <message>
        <source>The password needs at least %1 characters.</source>
        <translation>密码至少需要 %1 个字符。</translation>
    </message>
    <message>
        <source>The two passwords differ.</source>
        <translation>两次输入的密码不一致。</translation>
    </message>
</context>
<context>
    <name>AccountsDialog</name>
    <message>
        <source>Accounts</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>角色</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>锁定</translation>
    </message>
    <message>
        <source>Must change password</source>
        <translation>须修改密码</translation>
    </message>
    <message>
        <source>Password changed</source>
        <translation>密码修改时间</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>添加...</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>停用</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>解锁</translation>
    </message>
    <message>
        <source>Reset password...</source>
        <translation>重置密码...</translation>
    </message>
    <message>
        <source>Change role...</source>
        <translation>更改角色...</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Your own account cannot be disabled nor given another role.</source>
        <translation>不能停用自己的账户，也不能更改自己的角色。</translation>
    </message>
    <message>
        <source>An account of that name exists already.</source>
        <translation>同名账户已存在。</translation>
    </message>
    <message>
        <source>That cannot be an account's name.</source>
        <translation>该名称不能作为账户名称。</translation>
    </message>
    <message>
        <source>The account could not be changed: %1</source>
        <translation>无法更改账户：%1</translation>
    </message>
    <message>
        <source>Add an account</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>Role:</source>
        <translation>角色：</translation>
    </message>
    <message>
        <source>A first password for %1, to be changed at the first login.</source>
        <translation>%1 的初始密码，首次登录时须修改。</translation>
    </message>
    <message>
        <source>Reset password</source>
        <translation>重置密码</translation>
    </message>
    <message>
        <source>A new password for %1, to be changed at the next login.</source>
        <translation>%1 的新密码，下次登录时须修改。</translation>
    </message>
    <message>
        <source>Change role</source>
        <translation>更改角色</translation>
    </message>
    <message>
        <source>Role of %1:</source>
        <translation>%1 的角色：</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>The database has no table of accounts. Provision it again with: koravex --provision</source>
        <translation>数据库中没有账户表。请再次运行：koravex --provision</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>No account exists yet. Add the first administrator with:
koravex --add-account NAME --role administrator</source>
        <translation>尚无任何账户。请用以下命令添加第一个管理员：
koravex --add-account NAME --role administrator</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>Log off</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>Log off and let another person log in.</source>
        <translation>注销并让其他人登录。</translation>
    </message>
    <message>
        <source>Accounts...</source>
        <translation>账户...</translation>
    </message>
    <message>
        <source>Add, disable and unlock the personal accounts.</source>
        <translation>添加、停用和解锁个人账户。</translation>
    </message>
    <message>
        <source>Your role does not allow this.</source>
        <translation>您的角色不允许此操作。</translation>
    </message>
</context>
<context>
    <name>HistoryModel</name>
    <message>
        <source>logged in</source>
        <translation>已登录</translation>
    </message>
    <message>
        <source>logged off</source>
        <translation>已注销</translation>
    </message>
    <message>
        <source>login failed</source>
        <translation>登录失败</translation>
    </message>
    <message>
        <source>account added</source>
        <translation>添加账户</translation>
    </message>
    <message>
        <source>account changed</source>
        <translation>更改账户</translation>
    </message>
    <message>
        <source>password changed</source>
        <translation>修改密码</translation>
    </message>
    <message>
        <source>account %1</source>
        <translation>账户 %1</translation>
    </message>
</context>
<context>
    <name>PasswordForm</name>
    <message>
        <source>This account is locked after %1 failed attempts; an administrator can unlock it.</source>
        <translation>此账户在 %1 次登录失败后已被锁定；管理员可以解锁。</translation>
    </message>
    <message>
        <source>This account is disabled.</source>
        <translation>此账户已停用。</translation>
    </message>
</context>
</TS>

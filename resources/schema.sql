-- KORAVEX data store. Loadable as it is: sqlite3 data.db < schema.sql
-- Readers address columns by position, so the column order of every table is binding.
BEGIN TRANSACTION;

CREATE TABLE IF NOT EXISTS value (
    vindex   INTEGER,
    UserID   TEXT,
    PlanName INTEGER,
    Prog     INTEGER,
    Location TEXT,
    Surface  TEXT,
    Result   INTEGER,
    RLU      INTEGER,
    Lower_ID INTEGER,
    Upper_ID INTEGER,
    TestTime TEXT,
    TestDate TEXT,
    Notes    TEXT
);

CREATE TABLE IF NOT EXISTS userid (
    Name  TEXT,
    Notes TEXT
);

-- Limits keep the digits exactly as typed (leading zeros included), hence no numeric affinity.
CREATE TABLE IF NOT EXISTS program (
    Location TEXT,
    Surface  TEXT,
    Lower_ID TEXT,
    Upper_ID TEXT,
    Notes    TEXT
);

CREATE TABLE IF NOT EXISTS plan (
    Name     TEXT,
    Programs TEXT
);

-- The meter's built-in test points: row k is test point 5001 + k.
CREATE TABLE IF NOT EXISTS template_cn (
    Location TEXT,
    Surface  TEXT
);

CREATE TABLE IF NOT EXISTS template_en (
    Location TEXT,
    Surface  TEXT
);

INSERT INTO template_cn (Location, Surface) VALUES
    ('地漏', '格栅表面'),
    ('砧板', '切割面'),
    ('传送带', '带面'),
    ('洗手池', '水龙头把手'),
    ('冷藏库', '门把手'),
    ('操作台', '不锈钢台面'),
    ('切片机', '刀片'),
    ('灌装机', '灌装嘴'),
    ('员工手部', '手掌'),
    ('餐具', '内表面');

INSERT INTO template_en (Location, Surface) VALUES
    ('Floor drain', 'Grate surface'),
    ('Cutting board', 'Cutting face'),
    ('Conveyor belt', 'Belt surface'),
    ('Hand-wash sink', 'Tap handle'),
    ('Cold room', 'Door handle'),
    ('Work table', 'Stainless top'),
    ('Slicer', 'Blade'),
    ('Filling machine', 'Filling nozzle'),
    ('Staff hands', 'Palm'),
    ('Tableware', 'Inner surface');

-- The synchronisation looks every uploaded record up by these three values.
CREATE INDEX IF NOT EXISTS value_identity ON value (vindex, TestDate, TestTime);
-- Chronological listing of the record page.
CREATE INDEX IF NOT EXISTS value_chronology ON value (TestDate, TestTime);
-- The record page's filters: a filter text without wildcards is looked up through these, in date
-- order, instead of scanning every record.
CREATE INDEX IF NOT EXISTS value_location ON value (Location COLLATE NOCASE, TestDate, TestTime);
CREATE INDEX IF NOT EXISTS value_user ON value (UserID COLLATE NOCASE, TestDate, TestTime);
CREATE INDEX IF NOT EXISTS value_plan ON value (PlanName, TestDate, TestTime);

-- The audit trail: one row per change of the records or of the meter's configuration, written in
-- the same transaction as the change. Hash is the SHA-256 of PrevHash (the previous entry's Hash)
-- and this entry's fields, so an entry edited, removed or inserted by another tool breaks the
-- chain. AUTOINCREMENT keeps the highest number ever given out, so a removed last entry shows too.
-- The program only inserts: the triggers below refuse every change and removal, so another client
-- has to drop them first. An older data.db gets this table, its indexes and triggers at start.
CREATE TABLE IF NOT EXISTS audit (
    id       INTEGER PRIMARY KEY AUTOINCREMENT,
    Time     TEXT NOT NULL,
    OsUser   TEXT NOT NULL,
    Admin    INTEGER NOT NULL,
    Version  TEXT NOT NULL,
    Event    TEXT NOT NULL,
    Subject  TEXT NOT NULL,
    Details  TEXT NOT NULL,
    PrevHash TEXT NOT NULL,
    Hash     TEXT NOT NULL
);
-- The History window's date range and a record's own history.
CREATE INDEX IF NOT EXISTS audit_time ON audit (Time);
CREATE INDEX IF NOT EXISTS audit_subject ON audit (Subject);
CREATE TRIGGER IF NOT EXISTS audit_no_update BEFORE UPDATE ON audit
BEGIN
    SELECT RAISE(ABORT, 'audit entries cannot be changed');
END;
CREATE TRIGGER IF NOT EXISTS audit_no_delete BEFORE DELETE ON audit
BEGIN
    SELECT RAISE(ABORT, 'audit entries cannot be removed');
END;

COMMIT;

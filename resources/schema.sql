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
    Hash     TEXT NOT NULL,
    -- The person logged in to a personal account and that account's role; empty in shared mode.
    -- An older data.db gets the two columns at start.
    Person     TEXT NOT NULL DEFAULT '',
    PersonRole TEXT NOT NULL DEFAULT ''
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
-- An insert naming a number already given out (INSERT OR REPLACE removes the entry it replaces
-- without firing the delete trigger). The program's own inserts leave the number to SQLite, which
-- a BEFORE trigger sees as -1.
CREATE TRIGGER IF NOT EXISTS audit_no_reuse BEFORE INSERT ON audit
WHEN NEW.id <> -1 AND NEW.id <= max((SELECT ifnull(max(id), 0) FROM audit),
                                    ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'audit'), 0))
BEGIN
    SELECT RAISE(ABORT, 'audit entries cannot be replaced');
END;

-- Records deleted on the PC, by their identity on the meter (serial, date, time), with when and by
-- whom: a synchronisation does not store them again while the meter still holds them. The full
-- record stays in its "record deleted" audit entry. An older data.db gets this table at start.
CREATE TABLE IF NOT EXISTS deleted_record (
    vindex    INTEGER NOT NULL,
    TestDate  TEXT NOT NULL,
    TestTime  TEXT NOT NULL,
    DeletedAt TEXT NOT NULL,
    DeletedBy TEXT NOT NULL,
    Admin     INTEGER NOT NULL,
    PRIMARY KEY (vindex, TestDate, TestTime)
) WITHOUT ROWID;

-- Personal accounts (setting accounts=personal). The password is kept only as a salted PBKDF2
-- hash ("pbkdf2-sha256:<iterations>:<salt hex>:<key hex>"). Accounts are disabled, never removed:
-- the trail names them. Names are unique without regard to case. An older data.db gets this table
-- at start.
CREATE TABLE IF NOT EXISTS account (
    Name              TEXT NOT NULL PRIMARY KEY,
    Role              TEXT NOT NULL,
    PasswordHash      TEXT NOT NULL,
    Enabled           INTEGER NOT NULL,
    FailedAttempts    INTEGER NOT NULL,
    PasswordChangedAt TEXT NOT NULL,
    MustChange        INTEGER NOT NULL
) WITHOUT ROWID;

-- Follow-ups of failed tests: one per failed record (its identity on the meter), with a copy of
-- what the record said, the action taken, the retest (the next record at the same test point) and
-- the closing. Previous is the follow-up whose retest this failed record was; InARow counts the
-- fails in a row at the test point. Settled: a failed retest (the next follow-up carries on) or
-- closed. Version grows with every change, so that a change made from a listing that is no longer
-- current is refused instead of overwriting another. An older data.db gets this table at start.
CREATE TABLE IF NOT EXISTS followup (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    vindex       INTEGER NOT NULL,
    TestDate     TEXT NOT NULL,
    TestTime     TEXT NOT NULL,
    UserID       TEXT,
    PlanName     TEXT,
    Location     TEXT NOT NULL,
    Surface      TEXT NOT NULL,
    Result       INTEGER,
    RLU          INTEGER,
    Lower_ID     INTEGER,
    Upper_ID     INTEGER,
    OpenedAt     TEXT NOT NULL,
    OpenedBy     TEXT NOT NULL,
    Previous     INTEGER,
    InARow       INTEGER NOT NULL DEFAULT 1,
    ActionTaken  TEXT NOT NULL DEFAULT '',
    ActionText   TEXT NOT NULL DEFAULT '',
    ActionBy     TEXT NOT NULL DEFAULT '',
    ActionAt     TEXT NOT NULL DEFAULT '',
    RetestVindex INTEGER,
    RetestDate   TEXT,
    RetestTime   TEXT,
    RetestRLU    INTEGER,
    RetestResult INTEGER,
    Status       INTEGER NOT NULL DEFAULT 0,
    Settled      INTEGER NOT NULL DEFAULT 0,
    ClosedBy     TEXT NOT NULL DEFAULT '',
    ClosedAt     TEXT NOT NULL DEFAULT '',
    Version      INTEGER NOT NULL DEFAULT 1,
    UNIQUE (vindex, TestDate, TestTime)
);
-- The window's order: work still to do first, oldest first. The status bar's counts read it too:
-- SQLite counts the overdue ones through it (the unsettled ones older than the due time), so a
-- further index of those without an action would only cost every follow-up opened.
CREATE INDEX IF NOT EXISTS followup_listing ON followup (Settled, TestDate, TestTime);
-- Follow-ups waiting for their retest, by test point: every stored record asks here.
CREATE INDEX IF NOT EXISTS followup_waiting ON followup (Location, Surface, TestDate, TestTime) WHERE RetestDate IS NULL;
-- The window's location filter and its list of locations.
CREATE INDEX IF NOT EXISTS followup_location ON followup (Location, Settled, TestDate, TestTime);

-- ---- Per-day counts and distinct filter values (SQLite form: triggers, upserts) ----
-- Per-day record counts and the distinct filter values, kept by the database itself so that every
-- writer (the program, the sqlite3 shell, any other tool) keeps them in step with table value.
-- Kind: 0 Location, 1 UserID, 2 PlanName. Reports read days instead of records; a wildcard filter
-- looks through the distinct values instead of every record.
CREATE TABLE IF NOT EXISTS value_daily (
    Kind     INTEGER NOT NULL,
    TestDate NOT NULL,
    Key      NOT NULL,
    Pass     INTEGER NOT NULL,
    Caution  INTEGER NOT NULL,
    Fail     INTEGER NOT NULL,
    Other    INTEGER NOT NULL,
    PRIMARY KEY (Kind, TestDate, Key)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS value_terms (
    Kind INTEGER NOT NULL,
    Key  NOT NULL,
    Days INTEGER NOT NULL,
    PRIMARY KEY (Kind, Key)
) WITHOUT ROWID;

-- Records with rowid in (Filled, Top] are not counted yet: an older database is counted in
-- steps after start, and the triggers leave those records to that filling.
CREATE TABLE IF NOT EXISTS value_summary_state (
    Filled INTEGER NOT NULL,
    Top    INTEGER NOT NULL
);
INSERT INTO value_summary_state (Filled, Top)
    SELECT 0, ifnull((SELECT max(rowid) FROM value), 0) WHERE NOT EXISTS (SELECT 1 FROM value_summary_state);

CREATE TRIGGER IF NOT EXISTS value_summary_insert AFTER INSERT ON value
WHEN (SELECT NEW.rowid <= Filled OR NEW.rowid > Top FROM value_summary_state)
BEGIN
    INSERT INTO value_daily (Kind, TestDate, Key, Pass, Caution, Fail, Other)
    VALUES (0, ifnull(NEW.TestDate, ''), ifnull(NEW.Location, ''),
            typeof(NEW.Result) = 'integer' AND NEW.Result = 0, typeof(NEW.Result) = 'integer' AND NEW.Result = 1,
            typeof(NEW.Result) = 'integer' AND NEW.Result = 2,
            typeof(NEW.Result) <> 'integer' OR NEW.Result NOT BETWEEN 0 AND 2),
           (1, ifnull(NEW.TestDate, ''), ifnull(NEW.UserID, ''),
            typeof(NEW.Result) = 'integer' AND NEW.Result = 0, typeof(NEW.Result) = 'integer' AND NEW.Result = 1,
            typeof(NEW.Result) = 'integer' AND NEW.Result = 2,
            typeof(NEW.Result) <> 'integer' OR NEW.Result NOT BETWEEN 0 AND 2),
           (2, ifnull(NEW.TestDate, ''), ifnull(NEW.PlanName, ''),
            typeof(NEW.Result) = 'integer' AND NEW.Result = 0, typeof(NEW.Result) = 'integer' AND NEW.Result = 1,
            typeof(NEW.Result) = 'integer' AND NEW.Result = 2,
            typeof(NEW.Result) <> 'integer' OR NEW.Result NOT BETWEEN 0 AND 2)
    ON CONFLICT (Kind, TestDate, Key) DO UPDATE SET Pass = Pass + excluded.Pass, Caution = Caution + excluded.Caution,
        Fail = Fail + excluded.Fail, Other = Other + excluded.Other;
END;

-- INSERT OR REPLACE with the rowid of a record replaces it without the delete trigger, so its day
-- would go on counting the old record: a record is changed or removed, never inserted over.
-- (NEW.rowid is -1 here when SQLite chooses the rowid.)
CREATE TRIGGER IF NOT EXISTS value_summary_no_replace BEFORE INSERT ON value
WHEN NEW.rowid >= 0 AND EXISTS (SELECT 1 FROM value WHERE rowid = NEW.rowid)
BEGIN
    SELECT RAISE(ABORT, 'a record cannot be inserted over another: update or delete it');
END;

CREATE TRIGGER IF NOT EXISTS value_summary_delete AFTER DELETE ON value
WHEN (SELECT OLD.rowid <= Filled OR OLD.rowid > Top FROM value_summary_state)
BEGIN
    UPDATE value_daily
    SET Pass = Pass - (typeof(OLD.Result) = 'integer' AND OLD.Result = 0),
        Caution = Caution - (typeof(OLD.Result) = 'integer' AND OLD.Result = 1),
        Fail = Fail - (typeof(OLD.Result) = 'integer' AND OLD.Result = 2),
        Other = Other - (typeof(OLD.Result) <> 'integer' OR OLD.Result NOT BETWEEN 0 AND 2)
    WHERE TestDate = ifnull(OLD.TestDate, '')
      AND ((Kind = 0 AND Key = ifnull(OLD.Location, '')) OR (Kind = 1 AND Key = ifnull(OLD.UserID, ''))
           OR (Kind = 2 AND Key = ifnull(OLD.PlanName, '')));
    DELETE FROM value_daily
    WHERE TestDate = ifnull(OLD.TestDate, '')
      AND ((Kind = 0 AND Key = ifnull(OLD.Location, '')) OR (Kind = 1 AND Key = ifnull(OLD.UserID, ''))
           OR (Kind = 2 AND Key = ifnull(OLD.PlanName, '')))
      AND Pass + Caution + Fail + Other <= 0;
END;

CREATE TRIGGER IF NOT EXISTS value_summary_update_old AFTER UPDATE OF Location, UserID, PlanName, Result, TestDate ON value
WHEN (SELECT OLD.rowid <= Filled OR OLD.rowid > Top FROM value_summary_state)
BEGIN
    UPDATE value_daily
    SET Pass = Pass - (typeof(OLD.Result) = 'integer' AND OLD.Result = 0),
        Caution = Caution - (typeof(OLD.Result) = 'integer' AND OLD.Result = 1),
        Fail = Fail - (typeof(OLD.Result) = 'integer' AND OLD.Result = 2),
        Other = Other - (typeof(OLD.Result) <> 'integer' OR OLD.Result NOT BETWEEN 0 AND 2)
    WHERE TestDate = ifnull(OLD.TestDate, '')
      AND ((Kind = 0 AND Key = ifnull(OLD.Location, '')) OR (Kind = 1 AND Key = ifnull(OLD.UserID, ''))
           OR (Kind = 2 AND Key = ifnull(OLD.PlanName, '')));
    DELETE FROM value_daily
    WHERE TestDate = ifnull(OLD.TestDate, '')
      AND ((Kind = 0 AND Key = ifnull(OLD.Location, '')) OR (Kind = 1 AND Key = ifnull(OLD.UserID, ''))
           OR (Kind = 2 AND Key = ifnull(OLD.PlanName, '')))
      AND Pass + Caution + Fail + Other <= 0;
END;

CREATE TRIGGER IF NOT EXISTS value_summary_update_new AFTER UPDATE OF Location, UserID, PlanName, Result, TestDate ON value
WHEN (SELECT NEW.rowid <= Filled OR NEW.rowid > Top FROM value_summary_state)
BEGIN
    INSERT INTO value_daily (Kind, TestDate, Key, Pass, Caution, Fail, Other)
    VALUES (0, ifnull(NEW.TestDate, ''), ifnull(NEW.Location, ''),
            typeof(NEW.Result) = 'integer' AND NEW.Result = 0, typeof(NEW.Result) = 'integer' AND NEW.Result = 1,
            typeof(NEW.Result) = 'integer' AND NEW.Result = 2,
            typeof(NEW.Result) <> 'integer' OR NEW.Result NOT BETWEEN 0 AND 2),
           (1, ifnull(NEW.TestDate, ''), ifnull(NEW.UserID, ''),
            typeof(NEW.Result) = 'integer' AND NEW.Result = 0, typeof(NEW.Result) = 'integer' AND NEW.Result = 1,
            typeof(NEW.Result) = 'integer' AND NEW.Result = 2,
            typeof(NEW.Result) <> 'integer' OR NEW.Result NOT BETWEEN 0 AND 2),
           (2, ifnull(NEW.TestDate, ''), ifnull(NEW.PlanName, ''),
            typeof(NEW.Result) = 'integer' AND NEW.Result = 0, typeof(NEW.Result) = 'integer' AND NEW.Result = 1,
            typeof(NEW.Result) = 'integer' AND NEW.Result = 2,
            typeof(NEW.Result) <> 'integer' OR NEW.Result NOT BETWEEN 0 AND 2)
    ON CONFLICT (Kind, TestDate, Key) DO UPDATE SET Pass = Pass + excluded.Pass, Caution = Caution + excluded.Caution,
        Fail = Fail + excluded.Fail, Other = Other + excluded.Other;
END;

-- A distinct value lives while some day holds it.
CREATE TRIGGER IF NOT EXISTS value_daily_insert AFTER INSERT ON value_daily
BEGIN
    INSERT INTO value_terms (Kind, Key, Days) VALUES (NEW.Kind, NEW.Key, 1)
    ON CONFLICT (Kind, Key) DO UPDATE SET Days = Days + 1;
END;

CREATE TRIGGER IF NOT EXISTS value_daily_delete AFTER DELETE ON value_daily
BEGIN
    UPDATE value_terms SET Days = Days - 1 WHERE Kind = OLD.Kind AND Key = OLD.Key;
    DELETE FROM value_terms WHERE Kind = OLD.Kind AND Key = OLD.Key AND Days <= 0;
END;

-- ---- Per-month counts (SQLite form) ----
-- The per-day counts added up by month, so that a range of years reads some ten thousand rows
-- instead of a million days: value_daily's own triggers keep them, so they follow every change of
-- the days, whoever makes it (the record triggers, a synchronisation's grouped count, the
-- preparation's repairs, a restore). Only days written as a date (yyyy-MM-dd) belong to a month;
-- LastFail is the month's last such day with a fail ('' without one). A range's whole months are
-- read here, the days at its two ends from value_daily.
CREATE TABLE IF NOT EXISTS value_monthly (
    Kind     INTEGER NOT NULL,
    Month    TEXT NOT NULL,
    Key      NOT NULL,
    Pass     INTEGER NOT NULL,
    Caution  INTEGER NOT NULL,
    Fail     INTEGER NOT NULL,
    Other    INTEGER NOT NULL,
    LastFail TEXT NOT NULL,
    PRIMARY KEY (Kind, Month, Key)
) WITHOUT ROWID;

-- Done: every day is in its month. An older data.db gets the months counted from its days after
-- start, a stretch of days at a time; the days from Next on are still to be counted.
CREATE TABLE IF NOT EXISTS value_monthly_state (
    Done INTEGER NOT NULL,
    Next TEXT NOT NULL
);
INSERT INTO value_monthly_state (Done, Next)
    SELECT NOT EXISTS (SELECT 1 FROM value_daily), '' WHERE NOT EXISTS (SELECT 1 FROM value_monthly_state);

CREATE TRIGGER IF NOT EXISTS value_monthly_day_insert AFTER INSERT ON value_daily
WHEN typeof(NEW.TestDate) = 'text' AND NEW.TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
BEGIN
    INSERT INTO value_monthly (Kind, Month, Key, Pass, Caution, Fail, Other, LastFail)
    VALUES (NEW.Kind, substr(NEW.TestDate, 1, 7), NEW.Key, NEW.Pass, NEW.Caution, NEW.Fail, NEW.Other,
            CASE WHEN NEW.Fail > 0 THEN NEW.TestDate ELSE '' END)
    ON CONFLICT (Kind, Month, Key) DO UPDATE SET Pass = Pass + excluded.Pass, Caution = Caution + excluded.Caution,
        Fail = Fail + excluded.Fail, Other = Other + excluded.Other, LastFail = max(LastFail, excluded.LastFail);
END;

-- The usual change of a day: its counts, one record more or less. The month's last fail is looked
-- for again only when it was this day's and the day has no fail left.
CREATE TRIGGER IF NOT EXISTS value_monthly_day_update AFTER UPDATE ON value_daily
WHEN OLD.Kind IS NEW.Kind AND OLD.TestDate IS NEW.TestDate AND OLD.Key IS NEW.Key
     AND typeof(NEW.TestDate) = 'text' AND NEW.TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
BEGIN
    UPDATE value_monthly
    SET Pass = Pass + NEW.Pass - OLD.Pass, Caution = Caution + NEW.Caution - OLD.Caution,
        Fail = Fail + NEW.Fail - OLD.Fail, Other = Other + NEW.Other - OLD.Other,
        LastFail = CASE WHEN NEW.Fail > 0 THEN max(LastFail, NEW.TestDate)
                        WHEN LastFail = NEW.TestDate THEN
                            ifnull((SELECT max(TestDate) FROM value_daily
                                    WHERE Kind = NEW.Kind AND TestDate BETWEEN substr(NEW.TestDate, 1, 7) || '-00'
                                          AND substr(NEW.TestDate, 1, 7) || '-99'
                                      AND Key = NEW.Key AND Fail > 0
                                      AND TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'), '')
                        ELSE LastFail END
    WHERE Kind = NEW.Kind AND Month = substr(NEW.TestDate, 1, 7) AND Key = NEW.Key;
END;

-- A day moved to another date or key (only by hand): out of its old month, into its new one.
CREATE TRIGGER IF NOT EXISTS value_monthly_day_move AFTER UPDATE ON value_daily
WHEN NOT (OLD.Kind IS NEW.Kind AND OLD.TestDate IS NEW.TestDate AND OLD.Key IS NEW.Key)
BEGIN
    UPDATE value_monthly
    SET Pass = Pass - OLD.Pass, Caution = Caution - OLD.Caution, Fail = Fail - OLD.Fail, Other = Other - OLD.Other,
        LastFail = CASE WHEN OLD.Fail > 0 AND LastFail = OLD.TestDate THEN
                            ifnull((SELECT max(TestDate) FROM value_daily
                                    WHERE Kind = OLD.Kind AND TestDate BETWEEN substr(OLD.TestDate, 1, 7) || '-00'
                                          AND substr(OLD.TestDate, 1, 7) || '-99'
                                      AND Key = OLD.Key AND Fail > 0
                                      AND TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'), '')
                        ELSE LastFail END
    WHERE typeof(OLD.TestDate) = 'text' AND OLD.TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
      AND Kind = OLD.Kind AND Month = substr(OLD.TestDate, 1, 7) AND Key = OLD.Key;
    DELETE FROM value_monthly
    WHERE Kind = OLD.Kind AND Month = substr(OLD.TestDate, 1, 7) AND Key = OLD.Key
      AND Pass + Caution + Fail + Other <= 0;
    INSERT INTO value_monthly (Kind, Month, Key, Pass, Caution, Fail, Other, LastFail)
    SELECT NEW.Kind, substr(NEW.TestDate, 1, 7), NEW.Key, NEW.Pass, NEW.Caution, NEW.Fail, NEW.Other,
           CASE WHEN NEW.Fail > 0 THEN NEW.TestDate ELSE '' END
    WHERE typeof(NEW.TestDate) = 'text' AND NEW.TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
    ON CONFLICT (Kind, Month, Key) DO UPDATE SET Pass = Pass + excluded.Pass, Caution = Caution + excluded.Caution,
        Fail = Fail + excluded.Fail, Other = Other + excluded.Other, LastFail = max(LastFail, excluded.LastFail);
END;

CREATE TRIGGER IF NOT EXISTS value_monthly_day_delete AFTER DELETE ON value_daily
WHEN typeof(OLD.TestDate) = 'text' AND OLD.TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'
BEGIN
    UPDATE value_monthly
    SET Pass = Pass - OLD.Pass, Caution = Caution - OLD.Caution, Fail = Fail - OLD.Fail, Other = Other - OLD.Other,
        LastFail = CASE WHEN OLD.Fail > 0 AND LastFail = OLD.TestDate THEN
                            ifnull((SELECT max(TestDate) FROM value_daily
                                    WHERE Kind = OLD.Kind AND TestDate BETWEEN substr(OLD.TestDate, 1, 7) || '-00'
                                          AND substr(OLD.TestDate, 1, 7) || '-99'
                                      AND Key = OLD.Key AND Fail > 0
                                      AND TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'), '')
                        ELSE LastFail END
    WHERE Kind = OLD.Kind AND Month = substr(OLD.TestDate, 1, 7) AND Key = OLD.Key;
    DELETE FROM value_monthly
    WHERE Kind = OLD.Kind AND Month = substr(OLD.TestDate, 1, 7) AND Key = OLD.Key
      AND Pass + Caution + Fail + Other <= 0;
END;

COMMIT;

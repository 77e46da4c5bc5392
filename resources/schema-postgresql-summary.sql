-- Per-day counts and distinct filter values on a server, as data.db keeps them (schema.sql):
-- value_daily counts pass, caution, fail and other results per location (Kind 0), user (1) and
-- plan (2) and day; value_terms holds each distinct value with the number of days it occurs on.
-- Reports read days instead of records. Statement triggers over the changed rows keep both in
-- step with every change of table value, whoever makes it; a synchronisation's batch of records
-- is counted once per statement, not record by record. `koravex --provision` runs this script on
-- a new database and again on an older one, which gets the tables counted from its records.

CREATE TABLE IF NOT EXISTS value_daily (
    Kind     integer NOT NULL,
    TestDate text NOT NULL,
    Key      text NOT NULL,
    Pass     bigint NOT NULL,
    Caution  bigint NOT NULL,
    Fail     bigint NOT NULL,
    Other    bigint NOT NULL,
    PRIMARY KEY (Kind, TestDate, Key)
);

CREATE TABLE IF NOT EXISTS value_terms (
    Kind integer NOT NULL,
    Key  text NOT NULL,
    Days bigint NOT NULL,
    PRIMARY KEY (Kind, Key)
);

-- Runs with the owning role's rights: the PCs' roles only read the counts.
CREATE OR REPLACE FUNCTION value_summary_change()
    RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        DELETE FROM value_daily;
        DELETE FROM value_terms;
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        -- The changed rows' old values leave their days; a day left without records goes, and
        -- with the last such day its distinct value.
        WITH delta AS (
            SELECT k.Kind, coalesce(o.TestDate, '') AS TestDate,
                   coalesce(CASE k.Kind WHEN 0 THEN o.Location WHEN 1 THEN o.UserID ELSE o.PlanName END, '') AS Key,
                   count(*) FILTER (WHERE o.Result = 0) AS Pass, count(*) FILTER (WHERE o.Result = 1) AS Caution,
                   count(*) FILTER (WHERE o.Result = 2) AS Fail,
                   count(*) FILTER (WHERE o.Result IS NULL OR o.Result NOT BETWEEN 0 AND 2) AS Other
            FROM old_rows o CROSS JOIN (VALUES (0), (1), (2)) AS k(Kind)
            GROUP BY 1, 2, 3)
        UPDATE value_daily d
        SET Pass = d.Pass - delta.Pass, Caution = d.Caution - delta.Caution, Fail = d.Fail - delta.Fail,
            Other = d.Other - delta.Other
        FROM delta
        WHERE d.Kind = delta.Kind AND d.TestDate = delta.TestDate AND d.Key = delta.Key;
        WITH gone AS (
            DELETE FROM value_daily d
            USING (SELECT DISTINCT k.Kind, coalesce(o.TestDate, '') AS TestDate,
                          coalesce(CASE k.Kind WHEN 0 THEN o.Location WHEN 1 THEN o.UserID ELSE o.PlanName END, '') AS Key
                   FROM old_rows o CROSS JOIN (VALUES (0), (1), (2)) AS k(Kind)) t
            WHERE d.Kind = t.Kind AND d.TestDate = t.TestDate AND d.Key = t.Key
              AND d.Pass + d.Caution + d.Fail + d.Other <= 0
            RETURNING d.Kind, d.Key),
        fewer AS (SELECT Kind, Key, count(*) AS n FROM gone GROUP BY 1, 2)
        UPDATE value_terms v SET Days = v.Days - fewer.n FROM fewer WHERE v.Kind = fewer.Kind AND v.Key = fewer.Key;
        DELETE FROM value_terms WHERE Days <= 0;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        -- In key order, so that two PCs counting the same days lock their rows in the same order.
        WITH delta AS (
            SELECT k.Kind, coalesce(n.TestDate, '') AS TestDate,
                   coalesce(CASE k.Kind WHEN 0 THEN n.Location WHEN 1 THEN n.UserID ELSE n.PlanName END, '') AS Key,
                   count(*) FILTER (WHERE n.Result = 0) AS Pass, count(*) FILTER (WHERE n.Result = 1) AS Caution,
                   count(*) FILTER (WHERE n.Result = 2) AS Fail,
                   count(*) FILTER (WHERE n.Result IS NULL OR n.Result NOT BETWEEN 0 AND 2) AS Other
            FROM new_rows n CROSS JOIN (VALUES (0), (1), (2)) AS k(Kind)
            GROUP BY 1, 2, 3),
        added AS (
            INSERT INTO value_daily AS d (Kind, TestDate, Key, Pass, Caution, Fail, Other)
            SELECT * FROM delta ORDER BY 1, 2, 3
            ON CONFLICT (Kind, TestDate, Key) DO UPDATE
            SET Pass = d.Pass + excluded.Pass, Caution = d.Caution + excluded.Caution, Fail = d.Fail + excluded.Fail,
                Other = d.Other + excluded.Other
            -- A row the insert made (not one it updated) has no deleting transaction yet.
            RETURNING d.Kind, d.Key, d.xmax = 0 AS fresh),
        more AS (SELECT Kind, Key, count(*) AS n FROM added WHERE fresh GROUP BY 1, 2)
        INSERT INTO value_terms AS v (Kind, Key, Days)
        SELECT Kind, Key, n FROM more ORDER BY 1, 2
        ON CONFLICT (Kind, Key) DO UPDATE SET Days = v.Days + excluded.Days;
    END IF;
    RETURN NULL;
END;
$$;

-- A database that had no counts yet gets them from its records, with every writer held off
-- until this transaction commits (the lock ends with it).
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = 'value'::regclass AND tgname = 'value_summary_insert') THEN
        LOCK TABLE value IN SHARE ROW EXCLUSIVE MODE;
        DELETE FROM value_daily;
        DELETE FROM value_terms;
        INSERT INTO value_daily (Kind, TestDate, Key, Pass, Caution, Fail, Other)
        SELECT k.Kind, coalesce(v.TestDate, ''),
               coalesce(CASE k.Kind WHEN 0 THEN v.Location WHEN 1 THEN v.UserID ELSE v.PlanName END, ''),
               count(*) FILTER (WHERE v.Result = 0), count(*) FILTER (WHERE v.Result = 1),
               count(*) FILTER (WHERE v.Result = 2),
               count(*) FILTER (WHERE v.Result IS NULL OR v.Result NOT BETWEEN 0 AND 2)
        FROM value v CROSS JOIN (VALUES (0), (1), (2)) AS k(Kind)
        GROUP BY 1, 2, 3;
        INSERT INTO value_terms (Kind, Key, Days) SELECT Kind, Key, count(*) FROM value_daily GROUP BY 1, 2;
    END IF;
END;
$$;

DROP TRIGGER IF EXISTS value_summary_insert ON value;
DROP TRIGGER IF EXISTS value_summary_update ON value;
DROP TRIGGER IF EXISTS value_summary_delete ON value;
DROP TRIGGER IF EXISTS value_summary_truncate ON value;
CREATE TRIGGER value_summary_insert AFTER INSERT ON value REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION value_summary_change();
CREATE TRIGGER value_summary_update AFTER UPDATE ON value REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION value_summary_change();
CREATE TRIGGER value_summary_delete AFTER DELETE ON value REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION value_summary_change();
CREATE TRIGGER value_summary_truncate AFTER TRUNCATE ON value
    FOR EACH STATEMENT EXECUTE FUNCTION value_summary_change();
-- Also in a session that replays changes (session_replication_role = replica, as a restore or a
-- bulk load may set it): the counts must follow every row of table value.
ALTER TABLE value ENABLE ALWAYS TRIGGER value_summary_insert;
ALTER TABLE value ENABLE ALWAYS TRIGGER value_summary_update;
ALTER TABLE value ENABLE ALWAYS TRIGGER value_summary_delete;
ALTER TABLE value ENABLE ALWAYS TRIGGER value_summary_truncate;

-- ---- Per-month counts ----
-- value_daily added up by month (Month "yyyy-MM"; only days written as a date), so that a range of
-- years reads its whole months here and only the days at its two ends from value_daily. LastFail is
-- the month's last such day with a fail ('' without one). Statement triggers on value_daily keep it:
-- every change of the days moves the months with it, whoever changes the days (the triggers above,
-- this script's first count, a bulk load that rebuilds value_daily). A copy that switches the
-- triggers of value_daily off must count the months anew as the DO block below does.
CREATE TABLE IF NOT EXISTS value_monthly (
    Kind     integer NOT NULL,
    Month    text NOT NULL,
    Key      text NOT NULL,
    Pass     bigint NOT NULL,
    Caution  bigint NOT NULL,
    Fail     bigint NOT NULL,
    Other    bigint NOT NULL,
    LastFail text NOT NULL,
    PRIMARY KEY (Kind, Month, Key)
);

CREATE OR REPLACE FUNCTION value_monthly_change()
    RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
    IF TG_OP = 'TRUNCATE' THEN
        DELETE FROM value_monthly;
        RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
        WITH delta AS (
            SELECT Kind, left(TestDate, 7) AS Month, Key, sum(Pass) AS Pass, sum(Caution) AS Caution,
                   sum(Fail) AS Fail, sum(Other) AS Other
            FROM old_days WHERE TestDate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
            GROUP BY 1, 2, 3)
        UPDATE value_monthly m
        SET Pass = m.Pass - delta.Pass, Caution = m.Caution - delta.Caution, Fail = m.Fail - delta.Fail,
            Other = m.Other - delta.Other
        FROM delta
        WHERE m.Kind = delta.Kind AND m.Month = delta.Month AND m.Key = delta.Key;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        -- In key order, as the days are.
        INSERT INTO value_monthly AS m (Kind, Month, Key, Pass, Caution, Fail, Other, LastFail)
        SELECT Kind, left(TestDate, 7), Key, sum(Pass), sum(Caution), sum(Fail), sum(Other),
               coalesce(max(TestDate) FILTER (WHERE Fail > 0), '')
        FROM new_days WHERE TestDate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
        GROUP BY 1, 2, 3 ORDER BY 1, 2, 3
        ON CONFLICT (Kind, Month, Key) DO UPDATE
        SET Pass = m.Pass + excluded.Pass, Caution = m.Caution + excluded.Caution, Fail = m.Fail + excluded.Fail,
            Other = m.Other + excluded.Other, LastFail = greatest(m.LastFail, excluded.LastFail);
    END IF;
    IF TG_OP <> 'INSERT' THEN
        -- A month left without records goes.
        DELETE FROM value_monthly m
        USING (SELECT DISTINCT Kind, left(TestDate, 7) AS Month, Key FROM old_days
               WHERE TestDate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$') t
        WHERE m.Kind = t.Kind AND m.Month = t.Month AND m.Key = t.Key AND m.Pass + m.Caution + m.Fail + m.Other <= 0;
        -- A month whose last fail was on a day that has no fail left looks for its last fail again.
        UPDATE value_monthly m
        SET LastFail = coalesce((SELECT max(d.TestDate) FROM value_daily d
                                 WHERE d.Kind = m.Kind AND d.TestDate BETWEEN m.Month || '-00' AND m.Month || '-99'
                                   AND d.Key = m.Key AND d.Fail > 0
                                   AND d.TestDate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'), '')
        FROM (SELECT DISTINCT o.Kind, o.TestDate, o.Key FROM old_days o
              WHERE o.Fail > 0 AND o.TestDate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
                AND NOT EXISTS (SELECT 1 FROM value_daily d
                                WHERE d.Kind = o.Kind AND d.TestDate = o.TestDate AND d.Key = o.Key AND d.Fail > 0)) g
        WHERE m.Kind = g.Kind AND m.Month = left(g.TestDate, 7) AND m.Key = g.Key AND m.LastFail = g.TestDate;
    END IF;
    RETURN NULL;
END;
$$;

-- A database that had no per-month counts yet gets them from its days, with every writer of the
-- records (and so of the days) held off until this transaction commits.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgrelid = 'value_daily'::regclass AND tgname = 'value_monthly_insert') THEN
        LOCK TABLE value IN SHARE ROW EXCLUSIVE MODE;
        DELETE FROM value_monthly;
        INSERT INTO value_monthly (Kind, Month, Key, Pass, Caution, Fail, Other, LastFail)
        SELECT Kind, left(TestDate, 7), Key, sum(Pass), sum(Caution), sum(Fail), sum(Other),
               coalesce(max(TestDate) FILTER (WHERE Fail > 0), '')
        FROM value_daily WHERE TestDate ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
        GROUP BY 1, 2, 3;
    END IF;
END;
$$;

-- The per-month counts' triggers (on value_daily).
DROP TRIGGER IF EXISTS value_monthly_insert ON value_daily;
DROP TRIGGER IF EXISTS value_monthly_update ON value_daily;
DROP TRIGGER IF EXISTS value_monthly_delete ON value_daily;
DROP TRIGGER IF EXISTS value_monthly_truncate ON value_daily;
CREATE TRIGGER value_monthly_insert AFTER INSERT ON value_daily REFERENCING NEW TABLE AS new_days
    FOR EACH STATEMENT EXECUTE FUNCTION value_monthly_change();
CREATE TRIGGER value_monthly_update AFTER UPDATE ON value_daily REFERENCING OLD TABLE AS old_days NEW TABLE AS new_days
    FOR EACH STATEMENT EXECUTE FUNCTION value_monthly_change();
CREATE TRIGGER value_monthly_delete AFTER DELETE ON value_daily REFERENCING OLD TABLE AS old_days
    FOR EACH STATEMENT EXECUTE FUNCTION value_monthly_change();
CREATE TRIGGER value_monthly_truncate AFTER TRUNCATE ON value_daily
    FOR EACH STATEMENT EXECUTE FUNCTION value_monthly_change();
ALTER TABLE value_daily ENABLE ALWAYS TRIGGER value_monthly_insert;
ALTER TABLE value_daily ENABLE ALWAYS TRIGGER value_monthly_update;
ALTER TABLE value_daily ENABLE ALWAYS TRIGGER value_monthly_delete;
ALTER TABLE value_daily ENABLE ALWAYS TRIGGER value_monthly_truncate;

-- Sample sales database of the export demo: order heads and their lines.
CREATE TABLE so_head (order_no TEXT PRIMARY KEY, order_date TEXT, customer TEXT, amount NUMERIC);
CREATE TABLE so_line (order_no TEXT, line_no INTEGER, item TEXT, qty INTEGER);
CREATE TABLE export_log (at TEXT, what TEXT);
INSERT INTO so_head VALUES
  ('SO-001', '2007-03-01', '华东贸易公司', 1250.5),
  ('SO-002', '2007-03-02', 'O''Brien & Sons', 80),
  ('SO-003', '2007-03-05', '北方机械厂', NULL);
INSERT INTO so_line VALUES
  ('SO-001', 1, '螺丝 M6', 500),
  ('SO-001', 2, '垫圈', 500),
  ('SO-002', 1, 'Bolt <M8>', 20),
  ('SO-003', 1, '轴承 6204', 12),
  ('SO-003', 2, '润滑脂', 3);

broken	1 3	4

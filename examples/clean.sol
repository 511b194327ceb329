tiny	1 2	3 4
tiny	2 1	4 3

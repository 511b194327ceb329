nowhere	1 2	3

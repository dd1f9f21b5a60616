# launch configuration fixture
// another comment=with equals
server_version=922x
stream=Beta
msg=lang0=English
msg=welcome=Hello\nWorld
msg=
msg=no_second_equals
param=3=1
param=25=lobby=1
param=49=
param=

/
title = Game
url=http://localhost/a=b=c
MSG=top=level
=x
empty=
bad_number=abc
euro=ÄÅ5
raw=a\nb
server_branch=Beta
stream=Live

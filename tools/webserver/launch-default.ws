# The launch configuration scripts/run.sh serves for the client's embedded default: one world
# at this service's own host in the local environment, game 0, English.
param=35=http://127.0.0.1:${port}/
param=27=1
param=5=0
param=6=0
param=25=4
param=57=2500

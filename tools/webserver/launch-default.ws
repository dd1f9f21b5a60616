# The launch configuration scripts/run.sh serves for the client's embedded default: the local
# environment, game 0, English; world and lobby at the loopback game server, content at the
# loopback content server (its HTTP port is the content node id + 7000), the content access key.
param=35=http://127.0.0.1:${port}/
param=27=1
param=5=0
param=6=0
param=25=4
param=57=2500
param=29=${access_key}
param=38=${content_node}
param=41=${content_plain}
param=42=${content_secure}
param=45=${world_port}
param=46=${world_second_port}
param=47=${lobby_port}
param=48=${lobby_second_port}

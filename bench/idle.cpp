/*
 * Starts the subjects together in each round, reads their memory at a fixed age, then takes CPU
 * time and save writes over one shared ten-second sleep. order, running, writes and cpu0 share an
 * index within a round, so the order is rotated only at its end.
 */
#include "idle.h"

#include "figures.h"
#include "memory.h"
#include "startup.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

double cputime(pid_t pid) {
    double total = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "schedstat");
        // The first field of schedstat is the time on a CPU in ns; a thread gone before it is read
        // adds 0.
        double ns = 0;
        in >> ns;
        total += ns / 1e9;
    }
    return total;
}

void startsandidle(std::vector<Subject*> order, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::cerr << "round " << round + 1 << " of " << rounds << std::endl;
        std::vector<Running> running;
        for (Subject* s : order) running.push_back(start(*s));
        std::vector<std::unique_ptr<SaveWrites>> writes;
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::this_thread::sleep_until(running[i].started + 3s);
            order[i]->rss.push_back(statusmib(running[i].pid(), "VmRSS"));
            order[i]->hwm.push_back(statusmib(running[i].pid(), "VmHWM"));
            order[i]->uss.push_back(ussmib(running[i].pid()));
        }
        std::vector<double> cpu0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The watch begins here, so saves written while starting are not counted.
            writes.push_back(std::make_unique<SaveWrites>(running[i].save()));
            cpu0.push_back(cputime(running[i].pid()));
        }
        const auto t0 = steady::now();
        std::this_thread::sleep_for(10s);
        // The sleep may overrun, so the rates use the real time: 3 writes in 10.5 s become 2.86
        // per 10 s.
        const double secs = ms(steady::now() - t0) / 1000;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // Milliseconds of CPU over ten seconds.
            order[i]->cpu.push_back((cputime(running[i].pid()) - cpu0[i]) / secs * 10'000);
            order[i]->writes.push_back(writes[i]->count() / secs * 10);
        }
        std::rotate(order.begin(), order.begin() + 1, order.end());
    }
}

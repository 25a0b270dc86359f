#pragma once
// Local build stub until the thread branch is merged (not committed).
#include <cstddef>
#include <thread>
#include <vector>
namespace Ovl::Base
{
	class ThreadPool final
	{
		public:
			explicit ThreadPool (size_t workerCount) noexcept : m_workers{workerCount} {}
			template< typename index_t, typename body_t >
			void
			parallelFor (index_t first, index_t end, body_t && body, index_t minimumChunk = 1)
			{
				(void)minimumChunk;
				std::vector< std::thread > threads;
				for ( size_t w = 0; w < m_workers; ++w )
				{
					threads.emplace_back([&, w] { for ( auto i = first + static_cast< index_t >(w); i < end; i += static_cast< index_t >(m_workers) ) body(i); });
				}
				for ( auto & t : threads ) t.join();
			}
		private:
			size_t m_workers;
	};
}

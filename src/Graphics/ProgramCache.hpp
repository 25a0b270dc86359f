#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Base/ExactKey.hpp"

namespace Ovl::Tessaline
{
	class Program;
}

namespace Ovl::Graphics
{
	/**
	 * @brief The renderer's cache of generated programs: a program is generated once per exact key and shared by the
	 * generators that ask for that key. The pipeline cache takes out the programs finalised for a destroyed render pass.
	 * @note Any thread: the map and its counters are guarded by one lock, held for the look-up and the insertion of one call.
	 */
	class ProgramCache final
	{
		public:

			/** @brief The entries reserved at start-up. */
			static constexpr size_t ReservedEntries{100};

			ProgramCache () noexcept = default;

			ProgramCache (const ProgramCache & copy) = delete;
			ProgramCache (ProgramCache && other) = delete;
			ProgramCache & operator= (const ProgramCache & copy) = delete;
			ProgramCache & operator= (ProgramCache && other) = delete;

			~ProgramCache ();

			/** @brief Reserves the map for ReservedEntries programs. */
			void reserve ();

			/** @brief The program stored under the key; empty when absent. */
			[[nodiscard]]
			std::shared_ptr< Tessaline::Program > find (const Base::ExactKey & key) const;

			/** @brief Stores a program and counts it; false (silently) when the pointer is empty or the key is taken (the stored program stays). */
			bool store (const Base::ExactKey & key, const std::shared_ptr< Tessaline::Program > & program);

			/** @brief Removes every entry holding one of the programs (compared by owner, so expired pointers match nothing). */
			void evict (const std::vector< std::weak_ptr< Tessaline::Program > > & programs);

			/** @brief Empties the cache; the counters stay. */
			void clear () noexcept;

			/** @brief The entries held. */
			[[nodiscard]]
			size_t size () const;

			/** @brief Counts a program found in a renderable's or the renderer's cache (program generators call it). */
			void countHit () noexcept { m_hits.fetch_add(1, std::memory_order_relaxed); }

			/** @brief The programs stored since the renderer was built. */
			[[nodiscard]]
			uint32_t programsCached () const noexcept { return m_programsCached.load(std::memory_order_relaxed); }

			/** @brief The hits counted by countHit(). */
			[[nodiscard]]
			uint32_t hits () const noexcept { return m_hits.load(std::memory_order_relaxed); }

			/** @brief Whether two weak pointers share their owner (two empty pointers do, an expired one matches no live one). */
			[[nodiscard]]
			static bool sameOwner (const std::weak_ptr< Tessaline::Program > & left, const std::weak_ptr< Tessaline::Program > & right) noexcept;

		private:

			mutable std::mutex m_lock;
			std::unordered_map< Base::ExactKey, std::shared_ptr< Tessaline::Program > > m_programs;
			std::atomic_uint32_t m_programsCached{0};
			std::atomic_uint32_t m_hits{0};
	};
}

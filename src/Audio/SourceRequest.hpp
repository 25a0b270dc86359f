#pragma once

#include <memory>
#include <mutex>

#include "Audio/Source.hpp"

namespace Ovl::Audio
{
	class Manager;

	/** @brief The pool's side of its handles: the manager while its pool takes sources back, nothing after shutdown. */
	struct SourcePoolToken
	{
		std::mutex lock;
		Manager * manager{nullptr};
	};

	/**
	 * @brief The owning handle of a pooled source: dropping or resetting it gives the source back to the pool, reset to
	 * its defaults. The source is shared, so a handle kept past the audio shutdown still holds a valid (silent) source
	 * and gives it back to nobody.
	 * @note Move-only. One owner thread at a time; giving back is safe from any thread.
	 */
	class SourceRequest final
	{
		public:

			SourceRequest () noexcept = default;

			SourceRequest (std::shared_ptr< Source > source, std::weak_ptr< SourcePoolToken > pool) noexcept : m_source{std::move(source)}, m_pool{std::move(pool)} {}

			SourceRequest (const SourceRequest & copy) = delete;
			SourceRequest & operator= (const SourceRequest & copy) = delete;

			SourceRequest (SourceRequest && other) noexcept = default;

			SourceRequest &
			operator= (SourceRequest && other) noexcept
			{
				if ( this != &other )
				{
					this->reset();
					m_source = std::move(other.m_source);
					m_pool = std::move(other.m_pool);
				}

				return *this;
			}

			~SourceRequest () { this->reset(); }

			/** @brief Gives the source back to its pool (when the pool still takes it) and empties the handle. */
			void reset () noexcept;

			[[nodiscard]]
			Source * get () const noexcept { return m_source.get(); }

			[[nodiscard]]
			Source * operator-> () const noexcept { return m_source.get(); }

			[[nodiscard]]
			Source & operator* () const noexcept { return *m_source; }

			[[nodiscard]]
			explicit operator bool () const noexcept { return m_source != nullptr; }

		private:

			std::shared_ptr< Source > m_source;
			std::weak_ptr< SourcePoolToken > m_pool;
	};
}

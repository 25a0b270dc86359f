#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "BaseInformation.hpp"

namespace Ovl::Resources
{
	/**
	 * @brief One store: the definitions of the resources of one kind, by resource name.
	 * @note Copy-on-write: readers take an immutable snapshot (any thread, never blocked for longer than a pointer
	 * copy); a writer copies the definitions, adds to the copy and publishes it in one swap, so a look-up that
	 * overlaps a merge sees either the old or the new content. Writers are serialised by the owner (the resource
	 * manager's stores lock). Definitions are only ever added.
	 */
	class LocalStore final
	{
		public:

			using Definitions = std::unordered_map< std::string, BaseInformation >;

			LocalStore () noexcept = default;

			/** @brief The current content, immutable. Any thread. */
			[[nodiscard]]
			std::shared_ptr< const Definitions >
			snapshot () const
			{
				const std::lock_guard< std::mutex > lock{m_mutex};

				return m_definitions;
			}

			/** @brief A copy of a definition. Any thread. */
			[[nodiscard]]
			std::optional< BaseInformation >
			find (const std::string & name) const
			{
				const auto definitions = this->snapshot();

				if ( const auto found = definitions->find(name); found != definitions->end() )
				{
					return found->second;
				}

				return std::nullopt;
			}

			/** @brief Whether the store defines the name. Any thread. */
			[[nodiscard]]
			bool contains (const std::string & name) const { return this->snapshot()->contains(name); }

			/** @brief The number of definitions. Any thread. */
			[[nodiscard]]
			size_t size () const { return this->snapshot()->size(); }

			/** @brief The resource names, in the map's order. Any thread. */
			[[nodiscard]]
			std::vector< std::string >
			names () const
			{
				const auto definitions = this->snapshot();
				std::vector< std::string > result;
				result.reserve(definitions->size());

				for ( const auto & entry : *definitions )
				{
					result.push_back(entry.first);
				}

				return result;
			}

			/** @brief A private copy of the content for a writer. Writers only, serialised by the owner. */
			[[nodiscard]]
			Definitions copy () const { return *this->snapshot(); }

			/** @brief Replaces the content with a writer's copy. Writers only, serialised by the owner. */
			void
			publish (Definitions definitions)
			{
				auto published = std::make_shared< const Definitions >(std::move(definitions));

				const std::lock_guard< std::mutex > lock{m_mutex};

				m_definitions = std::move(published);
			}

			/** @brief Adds one definition unless its name exists (the first definition wins). Writers only. */
			bool
			insert (BaseInformation definition)
			{
				auto definitions = this->copy();
				auto name = definition.name();

				if ( !definitions.emplace(std::move(name), std::move(definition)).second )
				{
					return false;
				}

				this->publish(std::move(definitions));

				return true;
			}

		private:

			mutable std::mutex m_mutex;
			std::shared_ptr< const Definitions > m_definitions{std::make_shared< const Definitions >()};
	};
}

#include "EntityAddressing.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Abstract.hpp"
#include "Scenes/Node.hpp"
#include "Scenes/Scene.hpp"
#include "Scenes/StaticEntity.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		/** @brief The parent index of an entity that has no parent node: a node under the root, or a static entity. */
		constexpr uint32_t NoParent{std::numeric_limits< uint32_t >::max()};

		/** @brief How many places ahead the walks ask for the memory of the entities they read next, which lie apart. */
		constexpr size_t PrefetchDistance{8};

		/**
		 * @brief One entity of the walk: the scene's own entry holding it, its own name and where its parent stands in
		 * the walk (its path, read upwards).
		 */
		struct WalkedEntity
		{
			/** @brief The entry of the node in its parent's children, or of the static entity in the scene's registry. */
			const void * entry;
			/** @brief The entity the entry holds, read once by the walk: the visit reads the entity without the entry. */
			const AbstractEntity * object;
			/** @brief A view of the walk's copy of the name. */
			std::string_view name;
			/** @brief The parent's index in the walk; NoParent for a node under the root and for a static entity. */
			uint32_t parent{NoParent};
			/** @brief The names on the path. */
			uint32_t depth{1};
			bool isNode{false};
			/** @brief Whether the name holds a "/", read with its hash. */
			bool nameHasSeparator{false};
			/** @brief nameHash() of the name, computed as the walk reads it. */
			uint64_t nameHash{0};

			/** @brief The entity, without counting a reference. */
			[[nodiscard]]
			const AbstractEntity &
			entity () const noexcept
			{
				return *object;
			}

			/** @brief The entity shared, for a caller that keeps it. */
			[[nodiscard]]
			std::shared_ptr< AbstractEntity >
			share () const noexcept
			{
				if ( isNode )
				{
					return *static_cast< const std::shared_ptr< Node > * >(entry);
				}

				return *static_cast< const std::shared_ptr< StaticEntity > * >(entry);
			}
		};

		/** @brief A node of the walk still to visit: the children maps' own entries, no reference counted until an entity is kept. */
		struct PendingNode
		{
			/** @brief The name as the parent's children index holds it. */
			std::string_view name;
			const std::shared_ptr< Node > * entry;
			/** @brief The node the entry holds, read as it is pushed. */
			const Node * node;
			uint32_t parent;
		};

		/** @brief Eight bytes of a text from an offset, in the machine's order. */
		[[nodiscard]]
		uint64_t
		loadWord (const char * text) noexcept
		{
			uint64_t word;
			std::memcpy(&word, text, sizeof(word));

			return word;
		}

		/**
		 * @brief The bytes of a text shorter than a word in the low places of a word, zeros above, read without a call
		 * and without a byte past the text: two overlapping halves, or the first, middle and last bytes.
		 */
		[[nodiscard]]
		uint64_t
		loadShort (const char * text, size_t size) noexcept
		{
			if ( size >= sizeof(uint32_t) )
			{
				uint32_t low;
				uint32_t high;
				std::memcpy(&low, text, sizeof(low));
				std::memcpy(&high, text + size - sizeof(high), sizeof(high));

				return low | (static_cast< uint64_t >(high) << ((size - sizeof(high)) * 8U));
			}

			if ( size == 0 )
			{
				return 0;
			}

			return static_cast< uint64_t >(static_cast< uint8_t >(text[0]))
				| (static_cast< uint64_t >(static_cast< uint8_t >(text[size / 2])) << (size / 2 * 8U))
				| (static_cast< uint64_t >(static_cast< uint8_t >(text[size - 1])) << ((size - 1) * 8U));
		}

		/**
		 * @brief Copies a text as memcpy() does, one of at most two words (a name, most often) in two overlapping moves
		 * of a fixed size rather than a call.
		 */
		void
		copyText (char * output, const char * text, size_t size) noexcept
		{
			if ( size > 2 * sizeof(uint64_t) )
			{
				std::memcpy(output, text, size);
			}
			else if ( size >= sizeof(uint64_t) )
			{
				const auto first = loadWord(text);
				const auto last = loadWord(text + size - sizeof(uint64_t));
				std::memcpy(output, &first, sizeof(first));
				std::memcpy(output + size - sizeof(last), &last, sizeof(last));
			}
			else if ( size >= sizeof(uint32_t) )
			{
				uint32_t first;
				uint32_t last;
				std::memcpy(&first, text, sizeof(first));
				std::memcpy(&last, text + size - sizeof(last), sizeof(last));
				std::memcpy(output, &first, sizeof(first));
				std::memcpy(output + size - sizeof(last), &last, sizeof(last));
			}
			else if ( size > 0 )
			{
				output[0] = text[0];
				output[size / 2] = text[size / 2];
				output[size - 1] = text[size - 1];
			}
		}

		/** @brief Whether a word holds the byte '/' (the classic test for a zero byte, on the word xor '/' in each byte). */
		[[nodiscard]]
		constexpr bool
		holdsSeparator (uint64_t word) noexcept
		{
			constexpr uint64_t Ones{0x0101010101010101ULL};
			constexpr uint64_t Highs{0x8080808080808080ULL};
			const auto marked = word ^ (Ones * static_cast< uint8_t >('/'));

			return ((marked - Ones) & ~marked & Highs) != 0;
		}

		/** @brief Mixes a word into a hash state (multiply and fold). */
		[[nodiscard]]
		constexpr uint64_t
		mixWord (uint64_t state, uint64_t word) noexcept
		{
			const auto product = static_cast< unsigned __int128 >(state ^ word) * 0x9E3779B97F4A7C15ULL;

			return static_cast< uint64_t >(product) ^ static_cast< uint64_t >(product >> 64U);
		}

		/**
		 * @brief A well mixed hash of a name and whether it holds a "/", from one read of its bytes, eight at a time
		 * (names are short: most are read in one or two words), each word also stored at copy: the name's bytes, and
		 * zeros after a name shorter than a word (copy has room for the name and a word more). Equal names hash equal;
		 * the classes compare the texts.
		 */
		[[nodiscard]]
		uint64_t
		nameHash (std::string_view name, bool & hasSeparator, char * copy) noexcept
		{
			const auto * text = name.data();
			const auto size = name.size();
			uint64_t state = 0x2545F4914F6CDD1DULL ^ size;
			bool separator = false;

			if ( size >= sizeof(uint64_t) )
			{
				size_t offset = 0;

				for ( ; offset + sizeof(uint64_t) <= size; offset += sizeof(uint64_t) )
				{
					const auto word = loadWord(text + offset);
					std::memcpy(copy + offset, &word, sizeof(word));
					separator |= holdsSeparator(word);
					state = mixWord(state, word);
				}

				/* The last bytes, in a word that ends with the name (some bytes read twice). */
				if ( offset < size )
				{
					const auto word = loadWord(text + size - sizeof(uint64_t));
					std::memcpy(copy + size - sizeof(uint64_t), &word, sizeof(word));
					separator |= holdsSeparator(word);
					state = mixWord(state, word);
				}
			}
			else if ( size > 0 )
			{
				/* Shorter than a word: its bytes in the low places, zeros above (no '/' among them). */
				const auto word = loadShort(text, size);
				std::memcpy(copy, &word, sizeof(word));
				separator = holdsSeparator(word | (~uint64_t{0} << (size * 8U)));
				state = mixWord(state, word);
			}

			hasSeparator = separator;

			return mixWord(state, size);
		}

		/**
		 * @brief Texts end to end in one block, each written in place at room() and kept: the walk's copies of the
		 * names, which the classes, the joined addresses and the visitors then read there rather than in the scene's map
		 * entries, a cache line apart each (out of the caches when a listing comes), and the joined addresses. The block
		 * grows by doubling, which moves the texts kept before: whoever viewed them views them again (moved()).
		 */
		class TextBlock final
		{
			public:

				/** @brief Forgets the texts, keeping the block. */
				void
				clear () noexcept
				{
					m_used = 0;
					m_moved = false;
				}

				/** @brief Where the next text of that size goes: room for it and a word more, for nameHash(). */
				[[nodiscard]]
				char *
				room (size_t size)
				{
					if ( const auto needed = m_used + size + sizeof(uint64_t); needed > m_bytes.size() )
					{
						m_bytes.resize(std::max(needed, m_bytes.size() * 2));
						m_moved = true;
					}

					return m_bytes.data() + m_used;
				}

				/** @brief Keeps the text of that size written at room(): its view, valid until the block grows or is cleared. */
				[[nodiscard]]
				std::string_view
				keep (size_t size) noexcept
				{
					const std::string_view view{m_bytes.data() + m_used, size};
					m_used += size;

					return view;
				}

				/** @brief Whether the block grew since clear(), which moved the texts viewed before. */
				[[nodiscard]]
				bool
				moved () const noexcept
				{
					return m_moved;
				}

				/** @brief The start of the block: the texts lie end to end from here, in the order they were kept. */
				[[nodiscard]]
				const char *
				data () const noexcept
				{
					return m_bytes.data();
				}

				/** @brief The size of the block, what a kept memory holds. */
				[[nodiscard]]
				size_t
				capacity () const noexcept
				{
					return m_bytes.size();
				}

				/** @brief The bytes of the texts kept: where the next one will lie. */
				[[nodiscard]]
				size_t
				size () const noexcept
				{
					return m_used;
				}

			private:

				std::vector< char > m_bytes;
				size_t m_used{0};
				bool m_moved{false};
		};

		/**
		 * @brief The nodes depth first, each before its descendants (siblings come off the stack in descending name
		 * order), then the static entities in name order, under the static-entity lock, into walked (emptied first;
		 * stack is the walk's own room). The entries are the scene's own, which do not change under the callers'
		 * exclusive access; the names are viewed in names, copied there as they are hashed.
		 */
		void
		walkEntities (const Scene & scene, std::vector< WalkedEntity > & walked, std::vector< PendingNode > & stack, TextBlock & names)
		{
			walked.clear();
			stack.clear();
			names.clear();

			const auto keepName = [&names] (WalkedEntity & entry, std::string_view name) {
				entry.nameHash = nameHash(name, entry.nameHasSeparator, names.room(name.size()));
				entry.name = names.keep(name.size());
			};

			/* The children come from their index, side by side, each with its node and its name: the map's entries,
			 * apart in memory, are never read. Each child's own children are asked for as it is pushed, since they are
			 * read when it comes off the stack, most often long after (the nodes lie apart in memory, and the walk
			 * would wait for each in turn). */
			const auto pushChildren = [&stack] (const Node & node, uint32_t parent) {
				node.childrenInOrder().forEach([&stack, parent] (const auto & held) {
					const auto * child = held.object();
					child->prefetchChildren();
					stack.push_back({held.name(), &held.entry().second, child, parent});
				});
			};

			if ( const auto & root = scene.root(); root != nullptr )
			{
				pushChildren(*root, NoParent);
			}

			while ( !stack.empty() )
			{
				const auto [name, nodeEntry, node, parent] = stack.back();
				stack.pop_back();

				const auto index = static_cast< uint32_t >(walked.size());
				auto & entry = walked.emplace_back(WalkedEntity{nodeEntry, node, {}, parent, parent == NoParent ? 1U : walked[parent].depth + 1U, true});
				keepName(entry, name);
				pushChildren(*node, index);
			}

			/* The static entities from their index, each with its entity and its name, without their map's entries. */
			scene.withStaticEntitiesInOrder([&walked, &keepName] (const auto & entries) {
				entries.forEach([&walked, &keepName] (const auto & held) {
					keepName(walked.emplace_back(WalkedEntity{&held.entry().second, held.object(), {}, NoParent, 1U, false}), held.name());
				});
			});

			/* The names kept before the block last grew are viewed again where they lie now, end to end in walk order. */
			if ( names.moved() )
			{
				const auto * text = names.data();

				for ( auto & entry : walked )
				{
					entry.name = {text, entry.name.size()};
					text += entry.name.size();
				}
			}
		}

		/** @brief The length of the last count names of an entity's path joined by "/". */
		[[nodiscard]]
		size_t
		suffixLength (const std::vector< WalkedEntity > & walked, uint32_t index, uint32_t count)
		{
			size_t length = count - 1;

			for ( uint32_t current = index, step = 0; step < count; current = walked[current].parent, ++step )
			{
				length += walked[current].name.size();
			}

			return length;
		}

		/** @brief Writes the last count names of an entity's path joined by "/" into text, from its end upwards. */
		void
		writeSuffix (const std::vector< WalkedEntity > & walked, uint32_t index, uint32_t count, std::span< char > text)
		{
			auto end = text.size();

			for ( uint32_t current = index, step = 0; step < count; current = walked[current].parent, ++step )
			{
				const auto name = walked[current].name;
				end -= name.size();
				copyText(text.data() + end, name.data(), name.size());

				/* The "/" before it. */
				if ( end > 0 )
				{
					text[--end] = '/';
				}
			}
		}

		/** @brief The last count names of an entity's path joined by "/", in one string. */
		[[nodiscard]]
		std::string
		suffixOf (const std::vector< WalkedEntity > & walked, uint32_t index, uint32_t count)
		{
			std::string suffix(suffixLength(walked, index, count), '/');
			writeSuffix(walked, index, count, suffix);

			return suffix;
		}

		/** @brief Where a longer address lies in the joined texts, viewed once they are all written. */
		struct JoinedAddress
		{
			uint32_t entity;
			size_t offset;
			size_t length;
		};

		/**
		 * @brief The addresses of a walk, in its order: an address of one name is a view of the scene's name, a longer
		 * one a view of the texts joined here. Filled in place, since moving the texts could move what the views see.
		 * The rest is the room the classification works in, emptied at each use.
		 */
		struct Addresses
		{
			std::vector< std::string_view > views;
			/** @brief The joined suffixes end to end; viewed once it no longer grows. */
			TextBlock joined;
			/** @brief The suffixes joined one by one when names hold a "/". */
			std::vector< std::string > owned;

			std::vector< uint32_t > nameClasses;
			std::vector< uint32_t > counts;
			std::vector< uint32_t > slots;
			std::vector< uint32_t > firstKeys;
			std::vector< JoinedAddress > joinedAddresses;
			/* The entities whose suffix of the current length is shared, with their class and their topmost name so far,
			 * and the same of the previous length. */
			std::vector< uint32_t > ambiguous;
			std::vector< uint32_t > classes;
			std::vector< uint32_t > tops;
			std::vector< uint32_t > previousAmbiguous;
			std::vector< uint32_t > previousTops;
			std::vector< uint32_t > longerClasses;
			std::vector< uint64_t > keys;

			Addresses () = default;
			Addresses (const Addresses &) = delete;
			Addresses & operator= (const Addresses &) = delete;
		};

		/** @brief A well mixed hash of a pair of classes (the library hashes integers to themselves, which would cluster them). */
		[[nodiscard]]
		size_t
		slotHash (uint64_t key) noexcept
		{
			key ^= key >> 33U;
			key *= 0xFF51AFD7ED558CCDULL;
			key ^= key >> 33U;

			return static_cast< size_t >(key);
		}

		/**
		 * @brief Gives each of count keys a class, equal keys the same one, numbered from 0 in order of first appearance,
		 * and counts the keys of each class: open addressing over the keys' own storage, no allocation per key.
		 * hashOf(index) is a well mixed hash of the key of that index, sameKey(first, second) whether two keys are equal.
		 */
		template< typename hash_t, typename equal_t >
		void
		classify (size_t count, hash_t && hashOf, equal_t && sameKey, std::vector< uint32_t > & classes, std::vector< uint32_t > & counts, std::vector< uint32_t > & slots, std::vector< uint32_t > & firstKeys)
		{
			constexpr uint32_t Empty{std::numeric_limits< uint32_t >::max()};
			const auto mask = std::bit_ceil(count * 2 + 1) - 1;
			/* Each slot holds a class; firstKeys[class] is the key that opened it. */
			slots.assign(mask + 1, Empty);
			firstKeys.clear();

			classes.resize(count);
			counts.clear();

			for ( size_t index = 0; index < count; ++index )
			{
				auto slot = static_cast< size_t >(hashOf(index)) & mask;

				while ( slots[slot] != Empty && !sameKey(firstKeys[slots[slot]], index) )
				{
					slot = (slot + 1) & mask;
				}

				if ( slots[slot] == Empty )
				{
					slots[slot] = static_cast< uint32_t >(counts.size());
					firstKeys.push_back(static_cast< uint32_t >(index));
					counts.push_back(0);
				}

				classes[index] = slots[slot];
				++counts[slots[slot]];
			}
		}

		/**
		 * @brief The addresses when no name holds a "/": two suffixes are then equal exactly when their names are, name
		 * by name, so they are compared as classes. The entities still ambiguous at a length are classified again by
		 * their class at that length and the next name up, until each has a suffix of its own or has no name left.
		 */
		void
		addressesByNames (const std::vector< WalkedEntity > & walked, Addresses & result)
		{
			auto & nameClasses = result.nameClasses;
			auto & counts = result.counts;
			/* The hashes tell most names apart; the texts of equal hashes are compared. */
			classify(walked.size(), [&walked] (size_t index) { return walked[index].nameHash; },
				[&walked] (size_t first, size_t second) { return walked[first].nameHash == walked[second].nameHash && walked[first].name == walked[second].name; },
				nameClasses, counts, result.slots, result.firstKeys);

			auto & addresses = result.views;
			addresses.assign(walked.size(), {});
			result.joined.clear();
			auto & joined = result.joinedAddresses;
			joined.clear();
			auto & ambiguous = result.ambiguous;
			auto & classes = result.classes;
			auto & tops = result.tops;
			ambiguous.clear();
			classes.clear();
			tops.clear();

			const auto settle = [&] (uint32_t entity, uint32_t entityClass, uint32_t top, uint32_t length) {
				if ( counts[entityClass] == 1 || walked[top].parent == NoParent )
				{
					if ( length == 1 )
					{
						addresses[entity] = walked[entity].name;

						return;
					}

					const auto offset = result.joined.size();
					const auto size = suffixLength(walked, entity, length);
					writeSuffix(walked, entity, length, std::span{result.joined.room(size), size});
					static_cast< void >(result.joined.keep(size));
					joined.push_back({entity, offset, size});

					return;
				}

				ambiguous.push_back(entity);
				classes.push_back(entityClass);
				tops.push_back(walked[top].parent);
			};

			for ( uint32_t entity = 0; entity < walked.size(); ++entity )
			{
				settle(entity, nameClasses[entity], entity, 1);
			}

			auto & keys = result.keys;
			auto & longerClasses = result.longerClasses;
			auto & entities = result.previousAmbiguous;
			auto & longerTops = result.previousTops;

			for ( uint32_t length = 2; !ambiguous.empty(); ++length )
			{
				keys.resize(ambiguous.size());

				for ( size_t index = 0; index < ambiguous.size(); ++index )
				{
					keys[index] = (static_cast< uint64_t >(classes[index]) << 32U) | nameClasses[tops[index]];
				}

				classify(keys.size(), [&keys] (size_t index) { return slotHash(keys[index]); }, [&keys] (size_t first, size_t second) { return keys[first] == keys[second]; },
					longerClasses, counts, result.slots, result.firstKeys);

				entities.swap(ambiguous);
				longerTops.swap(tops);
				ambiguous.clear();
				tops.clear();
				classes.clear();

				for ( size_t index = 0; index < entities.size(); ++index )
				{
					settle(entities[index], longerClasses[index], longerTops[index], length);
				}
			}

			for ( const auto & [entity, offset, length] : joined )
			{
				addresses[entity] = std::string_view{result.joined.data() + offset, length};
			}
		}

		/**
		 * @brief The addresses in general: every suffix of every path joined once, shortest first, and counted over the
		 * scene; the first counted once is the address, else the whole path. A name holding a "/" makes a suffix of one
		 * path equal to a suffix of another of a different length, which only the texts compare.
		 */
		void
		addressesBySuffixTexts (const std::vector< WalkedEntity > & walked, Addresses & result)
		{
			std::vector< std::vector< std::string > > suffixes(walked.size());
			size_t suffixCount = 0;

			for ( uint32_t index = 0; index < walked.size(); ++index )
			{
				auto & list = suffixes[index];
				list.reserve(walked[index].depth);

				for ( uint32_t count = 1; count <= walked[index].depth; ++count )
				{
					list.push_back(suffixOf(walked, index, count));
				}

				suffixCount += list.size();
			}

			/* The views point into the lists, which no longer change. */
			std::unordered_map< std::string_view, uint32_t > occurrences;
			occurrences.reserve(suffixCount);

			for ( const auto & list : suffixes )
			{
				for ( const auto & suffix : list )
				{
					++occurrences[suffix];
				}
			}

			auto & addresses = result.owned;
			addresses.clear();
			addresses.reserve(walked.size());

			/* Copied, not moved: the counts are keyed by views of these texts. */
			for ( const auto & list : suffixes )
			{
				const auto unique = std::ranges::find_if(list, [&occurrences] (const std::string & suffix) { return occurrences.find(suffix)->second == 1; });
				addresses.push_back(unique != list.end() ? *unique : list.back());
			}

			result.views.assign(addresses.begin(), addresses.end());
		}

		/** @brief The address of each walked entity, in order. */
		void
		addressesOf (const std::vector< WalkedEntity > & walked, Addresses & addresses)
		{
			/* Found by the walk, with each name's hash. */
			const bool separatorInNames = std::ranges::any_of(walked, &WalkedEntity::nameHasSeparator);

			if ( separatorInNames )
			{
				addressesBySuffixTexts(walked, addresses);
			}
			else
			{
				addressesByNames(walked, addresses);
			}
		}

		/** @brief What a visit builds: the walk, the walk's room, its copies of the names and the addresses. */
		struct VisitMemory
		{
			std::vector< WalkedEntity > walked;
			std::vector< PendingNode > stack;
			TextBlock names;
			Addresses addresses;
			bool busy{false};
		};

		/**
		 * @brief The calling thread's visit memory, kept from one visit to the next: a scene visited again walks in the
		 * room of the last visit instead of growing a megabyte of heap and handing it back at each listing (which the
		 * allocator returns to the system and takes again, page by page). A visit made from inside a visit gets a memory
		 * of its own; the memory of a walk larger than MaxKeptEntities, or of texts (names, joined addresses) longer than
		 * MaxKeptTextBytes, is not kept.
		 */
		class VisitMemoryLease final
		{
			public:

				static constexpr size_t MaxKeptEntities{1U << 17U};
				static constexpr size_t MaxKeptTextBytes{4U << 20U};

				VisitMemoryLease ()
				{
					if ( s_kept == nullptr )
					{
						s_kept = std::make_unique< VisitMemory >();
					}

					if ( s_kept->busy )
					{
						m_own = std::make_unique< VisitMemory >();
						m_memory = m_own.get();

						return;
					}

					m_memory = s_kept.get();
					m_memory->busy = true;
				}

				VisitMemoryLease (const VisitMemoryLease &) = delete;
				VisitMemoryLease & operator= (const VisitMemoryLease &) = delete;

				~VisitMemoryLease ()
				{
					if ( m_own != nullptr )
					{
						return;
					}

					if ( m_memory->walked.capacity() > MaxKeptEntities || m_memory->names.capacity() > MaxKeptTextBytes || m_memory->addresses.joined.capacity() > MaxKeptTextBytes )
					{
						s_kept.reset();

						return;
					}

					m_memory->busy = false;
				}

				[[nodiscard]] VisitMemory & memory () const noexcept { return *m_memory; }

			private:

				static thread_local std::unique_ptr< VisitMemory > s_kept;

				std::unique_ptr< VisitMemory > m_own;
				VisitMemory * m_memory{nullptr};
		};

		thread_local std::unique_ptr< VisitMemory > VisitMemoryLease::s_kept;

		/** @brief How an address fits an entity's path. */
		enum class Fit : uint8_t
		{
			None,
			/** @brief A suffix of the path, not all of it. */
			Suffix,
			WholePath
		};

		/** @brief Whether a suffix of the entity's path, joined by "/", is the address: matched name by name from the end. */
		[[nodiscard]]
		Fit
		fit (const std::vector< WalkedEntity > & walked, uint32_t index, std::string_view address)
		{
			for ( auto current = index; ; current = walked[current].parent )
			{
				const auto name = walked[current].name;

				if ( !address.ends_with(name) )
				{
					return Fit::None;
				}

				address.remove_suffix(name.size());

				if ( address.empty() )
				{
					return walked[current].parent == NoParent ? Fit::WholePath : Fit::Suffix;
				}

				if ( walked[current].parent == NoParent || !address.ends_with('/') )
				{
					return Fit::None;
				}

				address.remove_suffix(1);
			}
		}
	}

	void
	visitAddressedEntities (const Scene & scene, const std::function< void (const AddressedEntity &) > & visitor) noexcept
	{
		const VisitMemoryLease lease;
		auto & memory = lease.memory();
		walkEntities(scene, memory.walked, memory.stack, memory.names);
		addressesOf(memory.walked, memory.addresses);
		const auto & walked = memory.walked;
		const auto & addresses = memory.addresses.views;
		/* The components of the entities ahead are asked for: the visitors most often read them (the listings). */

		for ( size_t index = 0; index < walked.size(); ++index )
		{
			const auto & entity = walked[index];

			if ( index + PrefetchDistance < walked.size() )
			{
				walked[index + PrefetchDistance].entity().prefetchComponents();
			}

			if ( entity.parent == NoParent )
			{
				visitor({entity.entity(), entity.name, addresses[index], nullptr, {}, entity.isNode});

				continue;
			}

			const auto & parent = walked[entity.parent];

			visitor({entity.entity(), entity.name, addresses[index], &parent.entity(), parent.name, entity.isNode});
		}
	}

	std::map< const AbstractEntity *, std::string >
	entityAddresses (const Scene & scene) noexcept
	{
		std::map< const AbstractEntity *, std::string > addresses;

		visitAddressedEntities(scene, [&addresses] (const AddressedEntity & addressed) {
			addresses.emplace(&addressed.entity, addressed.address);
		});

		return addresses;
	}

	bool
	resolveEntity (const Scene & scene, const std::string & address, std::shared_ptr< AbstractEntity > & entity, std::string & error) noexcept
	{
		const VisitMemoryLease lease;
		auto & memory = lease.memory();
		walkEntities(scene, memory.walked, memory.stack, memory.names);
		const auto & walked = memory.walked;
		std::vector< uint32_t > candidates;
		/* An entity whose whole path is the address wins over those it merely ends: otherwise a static entity B beside a
		 * node A/B, whose address is its full path "B", could never be reached. */
		uint32_t exact = 0;
		size_t exactCount = 0;

		for ( uint32_t index = 0; index < walked.size(); ++index )
		{
			if ( const auto found = fit(walked, index, address); found != Fit::None )
			{
				candidates.push_back(index);

				if ( found == Fit::WholePath )
				{
					exact = index;
					++exactCount;
				}
			}
		}

		if ( candidates.empty() )
		{
			error = "No entity at '" + address + "' in the scene '" + scene.name() + "' (SceneManager listEntities() gives every entity's address).";

			return false;
		}

		if ( candidates.size() == 1 || exactCount == 1 )
		{
			entity = walked[candidates.size() == 1 ? candidates.front() : exact].share();

			return true;
		}

		auto & addresses = memory.addresses;
		addressesOf(walked, addresses);

		error = "'" + address + "' names " + std::to_string(candidates.size()) + " entities of the scene '" + scene.name() + "': give a longer path, one of";

		for ( const auto candidate : candidates )
		{
			error += " '";
			error += addresses.views[candidate];
			error += "'";
		}

		error += ".";

		return false;
	}

	bool
	resolveComponent (const Scene & scene, const std::string & address, const std::string & componentName, std::shared_ptr< Abstract > & component, std::string & error) noexcept
	{
		std::shared_ptr< AbstractEntity > entity;

		if ( !resolveEntity(scene, address, entity, error) )
		{
			return false;
		}

		auto found = entity->getComponent(componentName);

		if ( found == nullptr )
		{
			error = "'" + address + "' has no component named '" + componentName + "' (SceneManager listEntityComponents(entity) lists them).";

			return false;
		}

		component = std::move(found);

		return true;
	}
}

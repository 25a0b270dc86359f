/*
 * Turns the flat records of a crate into the layer's tree of prims, variants and properties.
 * build() drives it: layOutPrims() first works out the whole tree from the paths and allocates it
 * at its exact size, so that the pointers in m_prims stay valid while the records are read one by
 * one and written into the prims their paths name. The orders that records list are only collected
 * on the way. orderAsListed() applies them at the end, because sorting moves prims and makes those
 * pointers stale. When build() returns false, the layer may be left partly filled.
 */
#include "USDReader.USDC.Crate.hpp"

#include <algorithm>

namespace Ovl::Scenes::Loaders::USD::Reader::USDC
{
	namespace
	{
		/** @brief Sorts items (anything with a name) as names lists them, stably; unlisted items go last. */
		template< typename item_t >
		void
		sortAsNamed (std::vector< item_t > & items, const std::vector< std::string > & names)
		{
			if ( names.empty() || items.size() < 2 )
			{
				return;
			}

			// The keys view the strings of names, which must stay unchanged while the map lives.
			std::unordered_map< std::string_view, size_t > ranks;

			for ( size_t index = 0; index < names.size(); ++index )
			{
				// try_emplace keeps the first rank of a name listed twice: {a, b, a} ranks a as 0
				// and b as 1.
				ranks.try_emplace(names[index], index);
			}

			// Unlisted items get the rank names.size(), one above the highest possible: items c,
			// a, b under the list {b, a} rank 2, 1, 0 and end as b, a, c.
			std::ranges::stable_sort(items, {}, [&ranks, unlisted = names.size()] (const item_t & item) {
				const auto found = ranks.find(item.name);

				return found == ranks.end() ? unlisted : found->second;
			});
		}
	}

	// Gives the position just past the path element that starts at from, which must lie inside the
	// path. A variant element runs through its closing brace, and npos reports a missing one; a
	// name runs up to the next '/' or '{', or to the end. In "/A{v=x}B", from 1 gives 2, from 2
	// gives 7 and from 7 gives 8.
	size_t
	CrateReader::elementEnd (std::string_view path, size_t from) noexcept
	{
		if ( path[from] == '{' )
		{
			const auto close = path.find('}', from);

			return close == std::string_view::npos ? close : close + 1;
		}

		const auto end = path.find_first_of("/{", from);

		return end == std::string_view::npos ? path.size() : end;
	}

	// Works in two passes. The first collects a flat list of nodes, parents before children, and
	// counts what each one holds; the second creates the specs in that order, reserving each
	// vector to its count. No vector then reallocates while it is filled, which is what allows
	// m_prims to keep plain pointers into them.
	bool
	CrateReader::layOutPrims ()
	{
		struct Node
		{
			// Index of the parent in nodes, or Root for a prim at the top of the layer.
			size_t parent;
			std::string name;
			/** @brief The variant set of the parent this variant belongs to; empty for a prim. */
			std::string set;
			// Position of the variant's set in the sets of its parent; meaningful only when set is
			// not empty.
			size_t setIndex{0};
			// Counts child prims only; variants are counted in sets.
			size_t children{0};
			/** @brief The variant sets of this prim and how many variants each holds. */
			std::vector< std::pair< std::string, size_t > > sets;
		};

		constexpr size_t Root{std::numeric_limits< size_t >::max()};
		std::vector< Node > nodes;
		std::unordered_map< std::string, size_t > indices;
		size_t rootCount = 0;

		// Finds or adds a set by name and returns its index, which stays valid because sets are
		// only appended.
		const auto declareSet = [&nodes] (size_t owner, std::string_view name) {
			auto & sets = nodes[owner].sets;
			const auto found = std::find_if(sets.begin(), sets.end(), [name] (const auto & entry) { return entry.first == name; });

			if ( found != sets.end() )
			{
				return static_cast< size_t >(found - sets.begin());
			}

			sets.emplace_back(std::string{name}, 0);

			return sets.size() - 1;
		};

		// Adds the node of a path together with those of its missing ancestors. A known path
		// returns at once, so records may come in any order and a prim may be named by several of
		// them.
		const auto add = [&] (const std::string & primPath) -> bool {
			if ( indices.contains(primPath) )
			{
				return true;
			}

			const auto malformed = [&] { return this->fail("the path '" + primPath + "' is not a prim or variant path"); };
			size_t parent = Root;
			size_t depth = 0;

			/* Parents first: each element ends a prefix that is a prim or a variant too. */
			for ( size_t from = 1; from < primPath.size(); )
			{
				const auto end = elementEnd(primPath, from);

				// An unclosed brace or an empty name, as in "/A//B", ends here; without the second
				// test the loop would stop advancing.
				if ( end == std::string::npos || end == from )
				{
					return malformed();
				}

				// Variants count as levels as well: "/A{v=x}B" is three deep.
				if ( ++depth > MaxNestingDepth )
				{
					return this->fail("nesting deeper than " + std::to_string(MaxNestingDepth) + " levels");
				}

				auto prefix = primPath.substr(0, end);
				const auto found = indices.find(prefix);

				if ( found != indices.end() )
				{
					parent = found->second;
				}
				else
				{
					const std::string_view element{primPath.data() + from, end - from};
					Node node{parent, std::string{element}, {}, 0, 0, {}};

					if ( element.front() == '{' )
					{
						const auto equals = element.find('=');

						// The set name must not be empty, since an empty Node::set is what marks a
						// prim in the second pass.
						if ( parent == Root || equals == std::string_view::npos || equals == 1 )
						{
							return malformed();
						}

						// In "{v=x}" the '=' is at 2: the set is the one character from 1, and the
						// variant is 5 - 2 - 2 = 1 character from 3.
						const auto set = element.substr(1, equals - 1);
						const auto variant = element.substr(equals + 1, element.size() - equals - 2);

						/* "{set=}" names the set itself, which holds variants only. */
						if ( variant.empty() )
						{
							if ( end != primPath.size() )
							{
								return malformed();
							}

							declareSet(parent, set);

							return true;
						}

						node.name.assign(variant);
						node.set.assign(set);
						node.setIndex = declareSet(parent, set);
						nodes[parent].sets[node.setIndex].second += 1;
					}
					else
					{
						(parent == Root ? rootCount : nodes[parent].children) += 1;
					}

					// Both the temporary node and the later spec are paid for here, before either
					// is allocated.
					if ( !this->charge(1, sizeof(PrimSpec) + sizeof(Node), "the prims") )
					{
						return false;
					}

					nodes.push_back(std::move(node));
					parent = nodes.size() - 1;
					indices.emplace(std::move(prefix), parent);
				}

				// A slash is stepped over, while a brace, or a name right after a closing brace,
				// starts the next element itself.
				from = end < primPath.size() && primPath[end] == '/' ? end + 1 : end;
			}

			return true;
		};

		for ( size_t spec = 0; spec < m_specPaths.size(); ++spec )
		{
			const auto & path = m_paths[m_specPaths[spec]];
			const auto type = static_cast< SpecType >(m_specTypes[spec]);
			// The dot parts a property from its prim: "/A.size" adds "/A", even when that prim has
			// no record of its own. A property of the root itself, whose dot is at 1, adds
			// nothing.
			const auto dot = path.rfind('.');
			const bool primLike = type == SpecType::Prim || type == SpecType::Variant || type == SpecType::VariantSet;

			if ( primLike && path.size() > 1 && dot == std::string::npos )
			{
				if ( !add(path) )
				{
					return false;
				}
			}
			else if ( (type == SpecType::Attribute || type == SpecType::Relationship) && dot != std::string::npos && dot > 1 && !add(path.substr(0, dot)) )
			{
				return false;
			}
		}

		// The capacity covers the roots counted here only, so the layer must hold no prims yet.
		m_layer.primSpecs.reserve(rootCount);
		m_prims.assign(nodes.size(), nullptr);

		for ( size_t index = 0; index < nodes.size(); ++index )
		{
			auto & node = nodes[index];
			PrimSpec * prim = nullptr;

			if ( node.set.empty() )
			{
				prim = &(node.parent == Root ? m_layer.primSpecs : m_prims[node.parent]->children).emplace_back();
				// Stays so for a prim known only through a deeper path or a property; build()
				// overwrites it when the prim's own record has a specifier.
				prim->specifier = Specifier::Over;
			}
			else
			{
				/* A variant's body, as its text form reads it. */
				prim = &m_prims[node.parent]->variantSets[node.setIndex].variants.emplace_back();
			}

			prim->name = std::move(node.name);
			prim->children.reserve(node.children);
			prim->variantSets.reserve(node.sets.size());

			// Created in the order of node.sets, so that the setIndex of each variant still fits
			// when its turn comes.
			for ( auto & [name, count] : node.sets )
			{
				auto & set = prim->variantSets.emplace_back();
				set.name = std::move(name);
				set.variants.reserve(count);
			}

			m_prims[index] = prim;
		}

		m_primIndices = std::move(indices);

		return true;
	}

	// Returns null for a path that has no prim or variant. To be called between layOutPrims() and
	// orderAsListed() only: the latter empties m_prims while the indices stay.
	PrimSpec *
	CrateReader::primAt (const std::string & path) const
	{
		const auto found = m_primIndices.find(path);

		return found == m_primIndices.end() ? nullptr : m_prims[found->second];
	}

	// Lays out the tree, then makes one pass over the records, choosing by record type what each
	// field feeds. Fields with other names are passed over, apart from the check of dictionaries.
	// The lists of names go into orders, keyed by the index in m_prims rather than by pointer.
	bool
	CrateReader::build ()
	{
		if ( !this->layOutPrims() )
		{
			return false;
		}

		std::unordered_map< size_t, ListedOrder > orders;
		std::vector< std::string > rootOrder;

		/* The fields of one record at a time, named in place. */
		std::vector< std::pair< std::string_view, ValueRep > > fields;

		for ( size_t spec = 0; spec < m_specPaths.size(); ++spec )
		{
			const auto & path = m_paths[m_specPaths[spec]];
			const auto type = static_cast< SpecType >(m_specTypes[spec]);

			/* Up to the terminator. Each entry is charged: records sharing one long field set would otherwise cost
			 * their count times its length in time. */
			fields.clear();

			// Stops at the terminator or at the end of the table, whichever comes first.
			for ( auto index = m_specFieldSets[spec]; index < m_fieldSets.size() && m_fieldSets[index] != std::numeric_limits< uint32_t >::max(); ++index )
			{
				// sizeof does not evaluate front(), so the empty vector is no problem here.
				if ( !this->charge(1, sizeof(fields.front()), "the fields of the records") )
				{
					return false;
				}

				// The names are views into m_tokens, which must not change during the loop. An
				// entry of the field set selects the field, and the field selects its token and
				// its value.
				fields.emplace_back(m_tokens[m_fieldTokens[m_fieldSets[index]]], m_fieldReps[m_fieldSets[index]]);
			}

			// Gives an empty string when the value is not inlined or names no token.
			const auto tokenOf = [this] (ValueRep rep) { return rep.isInlined() && rep.payload() < m_tokens.size() ? m_tokens[rep.payload()] : std::string{}; };
			// Yields a number only when it was stored as a real: texts and integers leave reals
			// empty and give nullopt.
			const auto number = [this] (ValueRep rep) -> std::optional< double > {
				Value value;
				bool usable = false;

				return this->value(rep, "double", value, usable) && usable && !value.reals.empty() ? std::optional< double >{value.reals.front()} : std::nullopt;
			};

			/* Dictionaries (custom data, asset information) are read to be checked; nothing of them is kept. */
			for ( const auto & [name, rep] : fields )
			{
				Cursor dictionary{rep.payload(), m_bytes.size()};

				if ( rep.type() == CrateType::Dictionary && !rep.isInlined() && !rep.isArray() && !this->dictionary(dictionary) )
				{
					return false;
				}
			}

			if ( type == SpecType::PseudoRoot )
			{
				auto & metadata = m_layer.metadata;

				for ( const auto & [name, rep] : fields )
				{
					if ( name == "primChildren" && !this->tokenVector(rep, rootOrder) )
					{
						return false;
					}

					if ( name == "upAxis" ) { metadata.upAxis = tokenOf(rep); }
					else if ( name == "defaultPrim" ) { metadata.defaultPrim = tokenOf(rep); }
					else if ( name == "metersPerUnit" ) { metadata.metersPerUnit = number(rep); }
					else if ( name == "startTimeCode" ) { metadata.startTimeCode = number(rep); }
					else if ( name == "endTimeCode" ) { metadata.endTimeCode = number(rep); }
					else if ( name == "timeCodesPerSecond" ) { metadata.timeCodesPerSecond = number(rep); }
					else if ( name == "framesPerSecond" ) { metadata.framesPerSecond = number(rep); }
				}

				continue;
			}

			if ( type == SpecType::VariantSet )
			{
				/* "/Prim{set=}" lists the variants of the set. */
				const auto brace = path.rfind('{');
				// "/A{v=}" has its last brace at 2, so "/A" is looked up. The set's own path is
				// never in the indices, as layOutPrims() adds no node for it.
				const auto found = brace == std::string::npos || !path.ends_with("=}") ? m_primIndices.end() : m_primIndices.find(path.substr(0, brace));

				for ( const auto & [name, rep] : fields )
				{
					if ( found != m_primIndices.end() && name == "variantChildren" )
					{
						// The name lies between '{' and "=}": for "/A{v=}" that is 6 - 2 - 3 = 1
						// character from 3.
						auto & [set, variants] = orders[found->second].variants.emplace_back(path.substr(brace + 1, path.size() - brace - 3), std::vector< std::string >{});

						if ( !this->tokenVector(rep, variants) )
						{
							return false;
						}
					}
				}

				continue;
			}

			if ( type == SpecType::Prim || type == SpecType::Variant )
			{
				const auto found = m_primIndices.find(path);

				if ( found == m_primIndices.end() )
				{
					continue;
				}

				auto * prim = m_prims[found->second];

				for ( const auto & [name, rep] : fields )
				{
					if ( name == "primChildren" || name == "properties" || name == "variantSetChildren" )
					{
						auto & order = orders[found->second];

						if ( !this->tokenVector(rep, name == "primChildren" ? order.children : name == "properties" ? order.properties : order.variantSets) )
						{
							return false;
						}

						continue;
					}

					// Where a test also calls a reader, a successful read makes the condition
					// false and the later tests are tried too; none matches, as each has another
					// name. A new branch must keep the names distinct.
					if ( name == "specifier" ) { if ( type == SpecType::Prim ) { prim->specifier = rep.payload() == 0 ? Specifier::Def : rep.payload() == 2 ? Specifier::Class : Specifier::Over; } }
					else if ( name == "variantSetNames" && !this->stringListOperation(rep, prim->variantSetNames) ) { return false; }
					else if ( name == "variantSelection" && !this->variantSelections(rep, prim->variantSelections) ) { return false; }
					else if ( name == "apiSchemas" && !this->tokenListOperation(rep, prim->apiSchemas) ) { return false; }
					else if ( name == "typeName" ) { prim->typeName = tokenOf(rep); }
					else if ( name == "kind" ) { prim->kind = tokenOf(rep); }
					else if ( name == "active" ) { prim->active = rep.payload() != 0; }
					else if ( name == "inherits" && !this->pathListOperation(rep, prim->inherits) ) { return false; }
					else if ( name == "references" && !this->arcs(rep, prim->references) ) { return false; }
					else if ( name == "payload" && !this->arcs(rep, prim->payloads) ) { return false; }
					else if ( name == "specializes" && !this->pathListOperation(rep, prim->specializes) ) { return false; }
				}

				continue;
			}

			if ( type != SpecType::Attribute && type != SpecType::Relationship )
			{
				continue;
			}

			const auto dot = path.rfind('.');

			if ( dot == std::string::npos || dot == 0 )
			{
				continue;
			}

			auto * prim = this->primAt(path.substr(0, dot));

			if ( prim == nullptr )
			{
				continue;
			}

			auto & property = prim->properties.emplace_back();
			property.name = path.substr(dot + 1);
			property.isRelationship = type == SpecType::Relationship;
			// Held back until all fields are seen: value() needs the type name, which may come
			// after the default.
			std::optional< ValueRep > defaultValue;

			for ( const auto & [name, rep] : fields )
			{
				if ( name == "typeName" ) { property.typeName = tokenOf(rep); }
				else if ( name == "default" ) { defaultValue = rep; }
				else if ( name == "variability" ) { property.uniform = rep.payload() == 1; }
				else if ( name == "custom" ) { property.custom = rep.payload() != 0; }
				else if ( name == "timeSamples" ) { property.hasTimeSamples = true; }
				else if ( name == "interpolation" ) { property.metadata["interpolation"] = tokenOf(rep); }
				else if ( (name == "targetPaths" || name == "connectionPaths") && !this->pathListOperation(rep, property.targets) ) { return false; }
			}

			if ( defaultValue )
			{
				// A block states that there is no value, so it is kept as a flag and nothing is
				// decoded.
				if ( defaultValue->type() == CrateType::ValueBlock )
				{
					property.blocked = true;

					continue;
				}

				Value value;
				bool usable = false;

				if ( !this->value(*defaultValue, property.typeName, value, usable) )
				{
					return false;
				}

				// A value that was skipped leaves the property in place without one.
				if ( usable )
				{
					property.value = std::move(value);
				}
			}
		}

		// Only after the last record, as the loop above still writes through m_prims.
		this->orderAsListed(orders, rootOrder);

		return true;
	}

	// Sorts by name the children, properties, variants and variant sets of each prim that listed
	// an order, then the root prims. Names that match nothing have no effect.
	void
	CrateReader::orderAsListed (std::unordered_map< size_t, ListedOrder > & orders, const std::vector< std::string > & rootOrder)
	{
		/* A prim is laid out after its parent: from the last, every prim is still in place when its own lists apply. */
		for ( auto index = m_prims.size(); index-- > 0; )
		{
			const auto found = orders.find(index);

			if ( found == orders.end() )
			{
				continue;
			}

			auto & prim = *m_prims[index];
			auto & order = found->second;
			sortAsNamed(prim.children, order.children);
			sortAsNamed(prim.properties, order.properties);

			for ( const auto & [setName, variants] : order.variants )
			{
				const auto set = std::ranges::find(prim.variantSets, setName, &VariantSet::name);

				if ( set != prim.variantSets.end() )
				{
					sortAsNamed(set->variants, variants);
				}
			}

			sortAsNamed(prim.variantSets, order.variantSets);
		}

		// The roots come last, since the loop reaches them through their pointers too.
		sortAsNamed(m_layer.primSpecs, rootOrder);
		// The sorts have moved prims, so the pointers no longer match their indices.
		m_prims.clear();
	}
}

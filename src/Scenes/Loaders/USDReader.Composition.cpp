#include "USDReader.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace Ovl::Scenes::Loaders::USD::Reader
{
	namespace
	{
		template< typename value_t >
		void
		appendMissing (std::vector< value_t > & strong, const std::vector< value_t > & weak)
		{
			for ( const auto & entry : weak )
			{
				if ( std::find(strong.begin(), strong.end(), entry) == strong.end() )
				{
					strong.push_back(entry);
				}
			}
		}

		void
		mergeProperty (Property & strong, const Property & weak)
		{
			if ( strong.typeName.empty() )
			{
				strong.typeName = weak.typeName;
				strong.isRelationship = weak.isRelationship;
			}

			if ( !strong.value && !strong.blocked && weak.value )
			{
				strong.value = weak.value;
			}

			if ( strong.targets.empty() && !strong.blocked )
			{
				strong.targets = weak.targets;
			}

			strong.hasTimeSamples = strong.hasTimeSamples || weak.hasTimeSamples;
			strong.metadata.insert(weak.metadata.begin(), weak.metadata.end());
		}

		/** @brief What a prim states itself, weak filling the gaps of strong; children are left to the caller. */
		void
		mergeOwnOpinions (PrimSpec & strong, const PrimSpec & weak)
		{
			if ( strong.typeName.empty() )
			{
				strong.typeName = weak.typeName;
			}

			if ( strong.specifier == Specifier::Over && weak.specifier != Specifier::Over )
			{
				strong.specifier = weak.specifier;
			}

			if ( strong.kind.empty() )
			{
				strong.kind = weak.kind;
			}

			for ( const auto & property : weak.properties )
			{
				if ( auto * existing = strong.property(property.name) )
				{
					mergeProperty(*existing, property);
				}
				else
				{
					strong.properties.push_back(property);
				}
			}

			appendMissing(strong.references, weak.references);
			appendMissing(strong.payloads, weak.payloads);
			appendMissing(strong.inherits, weak.inherits);
			appendMissing(strong.specializes, weak.specializes);
			appendMissing(strong.apiSchemas, weak.apiSchemas);
			appendMissing(strong.variantSetNames, weak.variantSetNames);
			appendMissing(strong.arcOrigins, weak.arcOrigins);

			for ( const auto & selection : weak.variantSelections )
			{
				const auto same = [&selection] (const auto & entry) { return entry.first == selection.first; };

				if ( std::none_of(strong.variantSelections.begin(), strong.variantSelections.end(), same) )
				{
					strong.variantSelections.push_back(selection);
				}
			}

			for ( const auto & set : weak.variantSets )
			{
				const auto same = [&set] (const VariantSet & entry) { return entry.name == set.name; };

				if ( std::none_of(strong.variantSets.begin(), strong.variantSets.end(), same) )
				{
					strong.variantSets.push_back(set);
				}
			}
		}

		/** @brief Merges a weaker prim into a stronger one, children by name, with an explicit stack. */
		void
		mergeWeaker (PrimSpec & strong, const PrimSpec & weak)
		{
			std::vector< std::pair< PrimSpec *, const PrimSpec * > > stack{{&strong, &weak}};

			while ( !stack.empty() )
			{
				const auto [target, source] = stack.back();
				stack.pop_back();
				mergeOwnOpinions(*target, *source);

				/* New children first: the pointers to the matched ones are taken once the vector stopped growing. */
				std::vector< const PrimSpec * > matched;

				for ( const auto & child : source->children )
				{
					if ( target->child(child.name) == nullptr )
					{
						target->children.push_back(child);
					}
					else
					{
						matched.push_back(&child);
					}
				}

				for ( const auto * child : matched )
				{
					stack.emplace_back(target->child(child->name), child);
				}
			}
		}

		void
		mergeLayerPrims (std::vector< PrimSpec > & strong, const std::vector< PrimSpec > & weak)
		{
			PrimSpec strongRoot;
			strongRoot.children = std::move(strong);
			for ( const auto & prim : weak )
			{
				if ( auto * existing = strongRoot.child(prim.name) )
				{
					mergeWeaker(*existing, prim);
				}
				else
				{
					strongRoot.children.push_back(prim);
				}
			}

			strong = std::move(strongRoot.children);
		}

		/** @brief The layers one pass has read, by resolved path; a layer that failed is remembered as missing. */
		class LayerCache final
		{
			public:

				LayerCache (const AssetResolver & resolver, const LoadOptions & options) noexcept : m_resolver{resolver}, m_options{options} { }

				/** @brief The layer an asset path names, or null when it cannot be found (resolvedPath then empty). */
				const Layer *
				get (const std::string & assetPath, std::string & resolvedPath, std::string & warnings, std::string & errors, bool & failed)
				{
					std::string ignored;
					resolvedPath.clear();

					if ( !m_resolver.resolve(assetPath, resolvedPath, ignored) )
					{
						resolvedPath.clear();

						return nullptr;
					}

					if ( const auto found = m_layers.find(resolvedPath); found != m_layers.end() )
					{
						return found->second ? &*found->second : nullptr;
					}

					Layer layer;
					std::string layerErrors;
					auto & slot = m_layers[resolvedPath];

					if ( !loadLayerFromAsset(m_resolver, assetPath, m_options, layer, warnings, layerErrors) )
					{
						errors += "unable to read '" + assetPath + "': " + layerErrors;
						failed = true;

						return nullptr;
					}

					slot = std::move(layer);

					return &*slot;
				}

			private:

				const AssetResolver & m_resolver;
				LoadOptions m_options;
				std::map< std::string, std::optional< Layer > > m_layers;
		};

		/** @brief What a prim and everything below it hold in memory, about: prim records, properties and their values. */
		uint64_t
		weightOf (const PrimSpec & root)
		{
			uint64_t weight = 0;
			std::vector< const PrimSpec * > stack{&root};

			while ( !stack.empty() )
			{
				const auto & prim = *stack.back();
				stack.pop_back();
				weight += sizeof(PrimSpec) + prim.properties.size() * sizeof(Property);

				for ( const auto & property : prim.properties )
				{
					if ( property.value )
					{
						weight += (property.value->reals.size() + property.value->integers.size()) * 8 + property.value->texts.size() * sizeof(std::string);
					}
				}

				for ( const auto & child : prim.children )
				{
					stack.push_back(&child);
				}

				for ( const auto & set : prim.variantSets )
				{
					for ( const auto & variant : set.variants )
					{
						stack.push_back(&variant);
					}
				}
			}

			return weight;
		}

		/** @brief The path of the prim a reference names in a layer: its prim path, else the default prim, else the first root prim. */
		std::string
		targetPath (const Layer & layer, const std::string & primPath)
		{
			/* "</>" names no prim: like an empty path, the layer's default prim. */
			if ( !primPath.empty() && primPath != "/" )
			{
				return primPath;
			}

			if ( !layer.metadata.defaultPrim.empty() )
			{
				return "/" + layer.metadata.defaultPrim;
			}

			return layer.primSpecs.empty() ? std::string{} : "/" + layer.primSpecs.front().name;
		}

		/** @brief What identifies the source of an arc: a layer and a prim in it. */
		std::string
		originKey (const std::string & layerPath, const std::string & primPath)
		{
			return layerPath + "<" + primPath + ">";
		}
	}

	const PrimSpec *
	Stage::find (std::string_view path) const noexcept
	{
		if ( !path.starts_with('/') )
		{
			return nullptr;
		}

		const auto * level = &rootPrims;
		const PrimSpec * found = nullptr;
		path.remove_prefix(1);

		while ( !path.empty() )
		{
			const auto slash = path.find('/');
			const auto name = path.substr(0, slash);
			const auto match = std::find_if(level->begin(), level->end(), [name] (const PrimSpec & prim) { return prim.name == name; });

			if ( match == level->end() )
			{
				return nullptr;
			}

			found = &*match;
			level = &found->children;
			path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
		}

		return found;
	}

	bool
	compositeSublayers (const AssetResolver & resolver, const Layer & layer, Layer & composed, std::string & warnings, std::string & errors, const SublayersCompositionOptions & options)
	{
		composed = layer;

		struct Pending
		{
			std::string assetPath;
			/** @brief The resolved paths of the layers above it, root first. */
			std::vector< std::string > chain;
		};

		std::vector< Pending > stack;
		std::set< std::string > composedLayers;
		const std::vector< std::string > rootChain{layer.resolvedPath.empty() ? layer.identifier : layer.resolvedPath};

		for ( auto sublayer = layer.metadata.subLayers.rbegin(); sublayer != layer.metadata.subLayers.rend(); ++sublayer )
		{
			stack.push_back({*sublayer, rootChain});
		}

		while ( !stack.empty() )
		{
			auto pending = std::move(stack.back());
			stack.pop_back();

			if ( pending.chain.size() > MaxSublayerDepth )
			{
				errors += "sublayers nested deeper than " + std::to_string(MaxSublayerDepth) + " layers at '" + pending.assetPath + "'\n";

				return false;
			}

			std::string resolved;
			std::string ignored;

			if ( !resolver.resolve(pending.assetPath, resolved, ignored) )
			{
				warnings += "the sublayer '" + pending.assetPath + "' of '" + pending.chain.back() + "' was not found\n";

				continue;
			}

			if ( std::find(pending.chain.begin(), pending.chain.end(), resolved) != pending.chain.end() )
			{
				errors += "sublayer cycle: '" + pending.chain.back() + "' includes '" + resolved + "', which includes it\n";

				return false;
			}

			/* A layer reached along two branches is composed once, where it is strongest: a stack of layers that share
			 * their sublayers cannot make the walk grow with every branch. */
			if ( !composedLayers.insert(resolved).second )
			{
				warnings += "the sublayer '" + pending.assetPath + "' of '" + pending.chain.back() + "' is already in the stack; it is composed once\n";

				continue;
			}

			Layer sublayer;

			if ( !loadLayerFromAsset(resolver, pending.assetPath, options.loadOptions, sublayer, warnings, errors) )
			{
				errors += "unable to read the sublayer '" + pending.assetPath + "'\n";

				return false;
			}

			mergeLayerPrims(composed.primSpecs, sublayer.primSpecs);
			pending.chain.push_back(resolved);

			for ( auto nested = sublayer.metadata.subLayers.rbegin(); nested != sublayer.metadata.subLayers.rend(); ++nested )
			{
				stack.push_back({*nested, pending.chain});
			}
		}

		return true;
	}

	bool
	compositeAllArcs (const AssetResolver & resolver, const Layer & layer, Layer & composed, std::string & warnings, std::string & errors, const AllArcsCompositionOptions & options)
	{
		/* What a pass makes is charged: the copy of the layer, then every prim an arc merges in. Arcs that multiply
		 * content (many references to layers of many references) stop at the budget instead of exhausting memory. */
		MemoryBudget budget{uint64_t{options.loadOptions.maxMemoryLimitInMB} << 20U};

		for ( const auto & prim : layer.primSpecs )
		{
			if ( !budget.charge(weightOf(prim), 1) )
			{
				errors += "the layer exceeds the memory budget of " + std::to_string(budget.limit() >> 20) + " MiB\n";

				return false;
			}
		}

		composed = layer;
		LayerCache cache{resolver, options.loadOptions};
		const auto & rootPath = layer.resolvedPath.empty() ? layer.identifier : layer.resolvedPath;
		std::vector< std::tuple< PrimSpec *, std::string, size_t > > stack;

		for ( auto & prim : composed.primSpecs )
		{
			stack.emplace_back(&prim, "/" + prim.name, 1);
		}

		while ( !stack.empty() )
		{
			auto [primPointer, primPath, depth] = std::move(stack.back());
			auto & prim = *primPointer;
			stack.pop_back();

			/* Arcs nest layers in layers: the composed prims keep the nesting limit of a read layer. */
			if ( depth > MaxNestingDepth )
			{
				errors += "composition nests " + primPath.substr(0, 200) + "... deeper than " + std::to_string(MaxNestingDepth) + " levels\n";

				return false;
			}

			/* Internal arcs read the layer as it stood before this pass, so a pass never reads its own output. */
			const auto internal = [&layer] (const std::string & path) { return layer.find(path); };
			bool withinBudget = true;
			const auto merge = [&] (const PrimSpec & source) {
				if ( !budget.charge(weightOf(source), 1) )
				{
					withinBudget = false;

					return;
				}

				mergeWeaker(prim, source);
			};

			auto inherits = std::move(prim.inherits);
			auto specializes = std::move(prim.specializes);
			auto references = std::move(prim.references);
			auto payloads = std::move(prim.payloads);
			auto variantSets = std::move(prim.variantSets);
			prim.inherits.clear();
			prim.specializes.clear();
			prim.references.clear();
			prim.payloads.clear();
			prim.variantSets.clear();

			std::vector< std::string > keptInherits;
			std::vector< Arc > keptReferences;
			std::vector< Arc > keptPayloads;
			std::vector< std::string > keptSpecializes;

			for ( const auto & path : inherits )
			{
				if ( const auto * source = internal(path) )
				{
					merge(*source);
				}
				else
				{
					keptInherits.push_back(path);
				}
			}

			for ( const auto & set : variantSets )
			{
				const auto selection = std::find_if(prim.variantSelections.begin(), prim.variantSelections.end(), [&set] (const auto & entry) { return entry.first == set.name; });

				if ( selection == prim.variantSelections.end() )
				{
					continue;
				}

				const auto variant = std::find_if(set.variants.begin(), set.variants.end(), [&selection] (const PrimSpec & entry) { return entry.name == selection->second; });

				if ( variant != set.variants.end() )
				{
					merge(*variant);
				}
			}

			for ( auto * arcs : {&references, &payloads} )
			{
				auto & kept = arcs == &references ? keptReferences : keptPayloads;

				for ( const auto & arc : *arcs )
				{
					if ( arc.assetPath.empty() )
					{
						if ( const auto * source = internal(arc.primPath) )
						{
							merge(*source);
						}
						else
						{
							kept.push_back(arc);
						}

						continue;
					}

					std::string resolved;
					bool failed = false;
					const auto * source = cache.get(arc.assetPath, resolved, warnings, errors, failed);

					if ( failed )
					{
						return false;
					}

					const auto sourcePath = source != nullptr ? targetPath(*source, arc.primPath) : std::string{};
					const auto origin = originKey(resolved, sourcePath);

					if ( source != nullptr && (origin == originKey(rootPath, primPath) || std::find(prim.arcOrigins.begin(), prim.arcOrigins.end(), origin) != prim.arcOrigins.end()) )
					{
						errors += "reference cycle: '" + arc.assetPath + "' leads " + primPath + " back to " + sourcePath + ", which it came from\n";

						return false;
					}

					const auto * target = sourcePath.empty() ? nullptr : source->find(sourcePath);

					if ( target == nullptr )
					{
						kept.push_back(arc);

						continue;
					}

					/* The prim keeps its name: the target lends it content only. */
					const auto name = prim.name;
					merge(*target);
					prim.name = name;
					prim.arcOrigins.push_back(origin);
				}
			}

			for ( const auto & path : specializes )
			{
				if ( const auto * source = internal(path) )
				{
					merge(*source);
				}
				else
				{
					keptSpecializes.push_back(path);
				}
			}

			if ( !withinBudget )
			{
				errors += "composing the arcs of " + primPath + " would pass the memory budget of " + std::to_string(budget.limit() >> 20) + " MiB\n";

				return false;
			}

			/* What stayed unresolved comes first, before the arcs the merged prims brought in. */
			keptInherits.insert(keptInherits.end(), prim.inherits.begin(), prim.inherits.end());
			keptReferences.insert(keptReferences.end(), prim.references.begin(), prim.references.end());
			keptPayloads.insert(keptPayloads.end(), prim.payloads.begin(), prim.payloads.end());
			keptSpecializes.insert(keptSpecializes.end(), prim.specializes.begin(), prim.specializes.end());
			prim.inherits = std::move(keptInherits);
			prim.references = std::move(keptReferences);
			prim.payloads = std::move(keptPayloads);
			prim.specializes = std::move(keptSpecializes);

			for ( auto & child : prim.children )
			{
				stack.emplace_back(&child, primPath + "/" + child.name, depth + 1);
			}
		}

		return true;
	}

	bool
	layerToStageInPlace (Layer && layer, Stage & stage, std::string & /*warnings*/, std::string & /*errors*/)
	{
		stage.metadata = std::move(layer.metadata);
		stage.rootPrims = std::move(layer.primSpecs);
		layer = Layer{};

		return true;
	}
}

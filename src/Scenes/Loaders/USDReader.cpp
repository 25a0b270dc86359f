/*
 * Loads a layer from memory, from a mapped file or through an asset resolver, and offers lookups
 * in the result. Each way in sets up a memory budget, and all of them meet in loadWithBudget(),
 * which picks the text or the crate reader by the first bytes. A layer loaded through the resolver
 * then has its relative asset paths rewritten, so that they can be resolved without knowing which
 * layer they came from. Separately, a zip directory can be read into a table of byte ranges.
 * Failures return false and leave their reason in the error string.
 */
#include "USDReader.hpp"

#include <array>
#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/IO.hpp"

namespace Ovl::Scenes::Loaders::USD::Reader
{
	namespace
	{
		struct NamedType
		{
			std::string_view name;
			TypeInfo info;
		};

		constexpr auto Real = ScalarType::Double;

		/* Every value type this reader knows; the role names (point, normal, colour, ...) hold plain tuples. */
		constexpr NamedType Types[]{
			{"bool", {ScalarType::Bool, 1}}, {"uchar", {ScalarType::UChar, 1}},
			{"int", {ScalarType::Int, 1}}, {"int2", {ScalarType::Int, 2}}, {"int3", {ScalarType::Int, 3}}, {"int4", {ScalarType::Int, 4}},
			{"uint", {ScalarType::UInt, 1}}, {"int64", {ScalarType::Int64, 1}}, {"uint64", {ScalarType::UInt64, 1}},
			{"half", {ScalarType::Half, 1}}, {"half2", {ScalarType::Half, 2}}, {"half3", {ScalarType::Half, 3}}, {"half4", {ScalarType::Half, 4}},
			{"float", {ScalarType::Float, 1}}, {"float2", {ScalarType::Float, 2}}, {"float3", {ScalarType::Float, 3}}, {"float4", {ScalarType::Float, 4}},
			{"double", {Real, 1}}, {"double2", {Real, 2}}, {"double3", {Real, 3}}, {"double4", {Real, 4}},
			{"timecode", {ScalarType::TimeCode, 1}}, {"string", {ScalarType::String, 1}}, {"token", {ScalarType::Token, 1}}, {"asset", {ScalarType::Asset, 1}},
			{"matrix2d", {Real, 4, 2}}, {"matrix3d", {Real, 9, 3}}, {"matrix4d", {Real, 16, 4}}, {"frame4d", {Real, 16, 4}},
			{"quath", {ScalarType::Half, 4, 1, true}}, {"quatf", {ScalarType::Float, 4, 1, true}}, {"quatd", {Real, 4, 1, true}},
			{"point3h", {ScalarType::Half, 3}}, {"point3f", {ScalarType::Float, 3}}, {"point3d", {Real, 3}},
			{"normal3h", {ScalarType::Half, 3}}, {"normal3f", {ScalarType::Float, 3}}, {"normal3d", {Real, 3}},
			{"vector3h", {ScalarType::Half, 3}}, {"vector3f", {ScalarType::Float, 3}}, {"vector3d", {Real, 3}},
			{"color3h", {ScalarType::Half, 3}}, {"color3f", {ScalarType::Float, 3}}, {"color3d", {Real, 3}},
			{"color4h", {ScalarType::Half, 4}}, {"color4f", {ScalarType::Float, 4}}, {"color4d", {Real, 4}},
			{"texCoord2h", {ScalarType::Half, 2}}, {"texCoord2f", {ScalarType::Float, 2}}, {"texCoord2d", {Real, 2}},
			{"texCoord3h", {ScalarType::Half, 3}}, {"texCoord3f", {ScalarType::Float, 3}}, {"texCoord3d", {Real, 3}},
			{"uint2", {ScalarType::UInt, 2}}, {"uint3", {ScalarType::UInt, 3}}, {"uint4", {ScalarType::UInt, 4}},
			{"int64_2", {ScalarType::Int64, 2}}, {"opaque", {ScalarType::Token, 0}}, {"group", {ScalarType::Token, 0}},
			{"pathExpression", {ScalarType::String, 1}}
		};

		// Serves both Layer::find() overloads, with prim_t const or not. For "/A/B" it finds A
		// among the roots, then B among A's children. "/" gives null because no prim is ever
		// matched, while "/A/" gives A. Prims inside variants are not searched, and among equal
		// names the first one wins.
		template< typename prim_t, typename children_t >
		prim_t *
		findIn (children_t & prims, std::string_view path) noexcept
		{
			if ( !path.starts_with('/') )
			{
				return nullptr;
			}

			prim_t * found = nullptr;
			auto * level = &prims;
			path.remove_prefix(1);

			while ( !path.empty() )
			{
				const auto slash = path.find('/');
				const auto name = path.substr(0, slash);
				found = nullptr;

				for ( auto & prim : *level )
				{
					if ( prim.name == name )
					{
						found = &prim;

						break;
					}
				}

				if ( found == nullptr )
				{
					return nullptr;
				}

				level = &found->children;
				// Without a further slash the rest becomes empty, which ends the loop with the
				// last match in found.
				path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
			}

			return found;
		}

		/** @brief Whether any prim at most depthLimit deep answers the test; an explicit stack of (prim, depth). */
		template< typename test_t >
		bool
		anyPrim (const std::vector< PrimSpec > & roots, uint32_t depthLimit, test_t test)
		{
			std::vector< std::pair< const PrimSpec *, uint32_t > > stack;

			// Pushing in reverse makes the first root come off the stack first, so prims are
			// tested in document order, parents before children.
			for ( auto root = roots.rbegin(); root != roots.rend(); ++root )
			{
				stack.emplace_back(&*root, 1);
			}

			while ( !stack.empty() )
			{
				const auto [prim, depth] = stack.back();
				stack.pop_back();

				// Roots have depth 1, so a limit of 1 tests just the roots and a limit of 0 tests
				// nothing. The children of a prim at the limit are pushed but dropped here.
				if ( depth > depthLimit )
				{
					continue;
				}

				if ( test(*prim) )
				{
					return true;
				}

				for ( auto child = prim->children.rbegin(); child != prim->children.rend(); ++child )
				{
					stack.emplace_back(&*child, depth + 1);
				}
			}

			return false;
		}

		bool
		loadWithBudget (std::span< const std::byte > bytes, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors)
		{
			// Clears what an earlier load left in the caller's layer, so fields such as
			// resolvedPath have to be set after this call. The warnings and errors are appended
			// to, not cleared.
			layer = Layer{};
			layer.identifier.assign(name);

			switch ( sniffFormat(bytes) )
			{
				case LayerFormat::USDA :
					return readUSDA({reinterpret_cast< const char * >(bytes.data()), bytes.size()}, name, budget, layer, warnings, errors);

				case LayerFormat::USDC :
					return readUSDC(bytes, name, budget, layer, warnings, errors);

				case LayerFormat::Unknown :
					break;
			}

			errors += std::string{name} + ": neither USDA text (\"#usda\") nor a USDC crate (\"PXR-USDC\")\n";

			return false;
		}

		[[nodiscard]]
		uint64_t
		budgetBytes (const LoadOptions & options) noexcept
		{
			// Widened to 64 bits before the shift: 4096 MiB are 4294967296 bytes, one more than 32
			// bits can hold.
			return uint64_t{options.maxMemoryLimitInMB} << 20U;
		}

		// Matches a drive letter with a colon, including "C:" alone and "C:x" without a separator.
		// The cast is needed because isalpha() is undefined for negative char values.
		[[nodiscard]]
		bool
		isWindowsAbsolute (std::string_view path) noexcept
		{
			return path.size() >= 2 && std::isalpha(static_cast< unsigned char >(path[0])) != 0 && path[1] == ':';
		}

		// Builds the value byte by byte, so neither alignment nor the host's byte order matters:
		// the bytes 0x34 0x12 give 0x1234. Nothing is range-checked; the caller must ensure that
		// offset + sizeof(value_t) lies within bytes.
		template< typename value_t >
		[[nodiscard]]
		value_t
		readLE (std::span< const std::byte > bytes, size_t offset) noexcept
		{
			value_t value{0};

			for ( size_t index = 0; index < sizeof(value_t); ++index )
			{
				value = static_cast< value_t >(value | (static_cast< value_t >(std::to_integer< uint8_t >(bytes[offset + index])) << (8U * index)));
			}

			return value;
		}
	}

	std::optional< TypeInfo >
	lookUpType (std::string_view name) noexcept
	{
		for ( const auto & type : Types )
		{
			// The names must match exactly, so an array suffix has to be removed beforehand.
			// "opaque" and "group" have 0 components in the table and therefore count as not
			// found.
			if ( type.name == name && type.info.components > 0 )
			{
				return type.info;
			}
		}

		return std::nullopt;
	}

	const Property *
	PrimSpec::property (std::string_view propertyName) const noexcept
	{
		for ( const auto & entry : properties )
		{
			if ( entry.name == propertyName )
			{
				return &entry;
			}
		}

		return nullptr;
	}

	Property *
	PrimSpec::property (std::string_view propertyName) noexcept
	{
		// Casting the const away is valid because this overload runs on a non-const object; the
		// search itself exists once, in the const overload.
		return const_cast< Property * >(static_cast< const PrimSpec * >(this)->property(propertyName));
	}

	// Looks at direct children and returns the first with that name, or null. The pointer leads
	// into the children vector, so adding or removing children can leave it dangling.
	const PrimSpec *
	PrimSpec::child (std::string_view childName) const noexcept
	{
		for ( const auto & entry : children )
		{
			if ( entry.name == childName )
			{
				return &entry;
			}
		}

		return nullptr;
	}

	PrimSpec *
	PrimSpec::child (std::string_view childName) noexcept
	{
		return const_cast< PrimSpec * >(static_cast< const PrimSpec * >(this)->child(childName));
	}

	const PrimSpec *
	Layer::find (std::string_view path) const noexcept
	{
		return findIn< const PrimSpec >(primSpecs, path);
	}

	PrimSpec *
	Layer::find (std::string_view path) noexcept
	{
		return findIn< PrimSpec >(primSpecs, path);
	}

	// Like the four queries after it, this passes a test to anyPrim(), which follows children but
	// does not enter the prims held by variants. A false answer therefore covers neither those nor
	// anything below depthLimit.
	bool
	Layer::hasUnresolvedReferences (uint32_t depthLimit) const noexcept
	{
		return anyPrim(primSpecs, depthLimit, [] (const PrimSpec & prim) { return !prim.references.empty(); });
	}

	bool
	Layer::hasUnresolvedPayloads (uint32_t depthLimit) const noexcept
	{
		return anyPrim(primSpecs, depthLimit, [] (const PrimSpec & prim) { return !prim.payloads.empty(); });
	}

	bool
	Layer::hasUnresolvedInherits (uint32_t depthLimit) const noexcept
	{
		return anyPrim(primSpecs, depthLimit, [] (const PrimSpec & prim) { return !prim.inherits.empty(); });
	}

	bool
	Layer::hasUnresolvedVariants (uint32_t depthLimit) const noexcept
	{
		return anyPrim(primSpecs, depthLimit, [] (const PrimSpec & prim) { return !prim.variantSets.empty(); });
	}

	bool
	Layer::hasUnresolvedSpecializes (uint32_t depthLimit) const noexcept
	{
		return anyPrim(primSpecs, depthLimit, [] (const PrimSpec & prim) { return !prim.specializes.empty(); });
	}

	// Compares just the leading signature, so a match does not mean that the content can be read;
	// the crate version, for instance, is checked in bootstrap(). Input shorter than the
	// signature, even empty, gives Unknown.
	LayerFormat
	sniffFormat (std::span< const std::byte > bytes) noexcept
	{
		const std::string_view text{reinterpret_cast< const char * >(bytes.data()), bytes.size()};

		if ( text.starts_with("#usda") )
		{
			return LayerFormat::USDA;
		}

		if ( text.starts_with("PXR-USDC") )
		{
			return LayerFormat::USDC;
		}

		return LayerFormat::Unknown;
	}

	// The input bytes are not charged to the budget, unlike in the file and asset variants.
	// resolvedPath is not set here, as there is no place to name.
	bool
	loadLayerFromMemory (std::span< const std::byte > bytes, std::string_view name, const LoadOptions & options, Layer & layer, std::string & warnings, std::string & errors)
	{
		MemoryBudget budget{budgetBytes(options)};

		return loadWithBudget(bytes, name, budget, layer, warnings, errors);
	}

	bool
	loadLayerFromFile (const std::filesystem::path & path, const LoadOptions & options, Layer & layer, std::string & warnings, std::string & errors)
	{
		MemoryBudget budget{budgetBytes(options)};
		const auto name = path.filename().string();
		MappedFile file;
		std::string reason;

		if ( !file.map(path, reason, options.maxFileBytes) )
		{
			errors += name + ": unable to read the layer (" + reason + ")\n";

			return false;
		}

		// The mapping counts against the same budget as the parsed data, so a large file leaves
		// less for its own content.
		if ( !budget.charge(file.bytes().size(), 1) )
		{
			errors += name + ": " + std::to_string(file.bytes().size()) + " bytes exceed the memory budget of " + std::to_string(budget.limit() >> 20) + " MiB\n";

			return false;
		}

		if ( !loadWithBudget(file.bytes(), name, budget, layer, warnings, errors) )
		{
			return false;
		}

		std::error_code ignored;
		// The path is made absolute and tidied by its text alone, without following symbolic
		// links. If the current directory cannot be determined the result is an empty path, and
		// the load still succeeds.
		layer.resolvedPath = std::filesystem::absolute(path, ignored).lexically_normal().string();

		return true;
	}

	// Picks by the text after the last dot of the file name, and falls back to the "*" handler if
	// there is no extension or none registered for it. "a.tar.gz" asks for "gz"; "dir.v2/model"
	// has no extension, since its dot lies in a directory name. The pointer leads into m_handlers.
	const AssetResolutionHandler *
	AssetResolver::handlerFor (std::string_view assetPath) const noexcept
	{
		const auto slash = assetPath.find_last_of("/\\");
		const auto fileName = slash == std::string_view::npos ? assetPath : assetPath.substr(slash + 1);

		if ( const auto dot = fileName.rfind('.'); dot != std::string_view::npos )
		{
			if ( const auto found = m_handlers.find(fileName.substr(dot + 1)); found != m_handlers.end() )
			{
				return &found->second;
			}
		}

		if ( const auto found = m_handlers.find(std::string_view{"*"}); found != m_handlers.end() )
		{
			return &found->second;
		}

		return nullptr;
	}

	bool
	AssetResolver::resolve (std::string_view assetPath, std::string & resolvedPath, std::string & error) const
	{
		if ( assetPath.empty() )
		{
			error += "an empty asset path\n";

			return false;
		}

		const std::string asset{assetPath};

		// A handler takes over completely: its result is final, with no lookup in the directories
		// after a failure, and 0 means success.
		if ( const auto * handler = this->handlerFor(assetPath); handler != nullptr )
		{
			if ( handler->resolve == nullptr )
			{
				error += "no resolve function for '" + asset + "'\n";

				return false;
			}

			return handler->resolve(asset.c_str(), m_searchPaths, &resolvedPath, &error, handler->userData) == 0;
		}

		if ( m_confinement.empty() )
		{
			error += "'" + asset + "' cannot be looked up: no stage directory\n";

			return false;
		}

		const std::filesystem::path path{asset};
		std::vector< std::filesystem::path > candidates;

		if ( isWindowsAbsolute(asset) || path.is_absolute() )
		{
			/* An absolute path leads nowhere outside the stage's directory: its file name is looked up there. */
			const auto name = std::filesystem::path{asset.substr(asset.find_last_of("/\\") + 1)};

			// "C:\textures\wood.png" leaves the candidate "wood.png". A path ending in a separator
			// leaves an empty name, and "." and ".." name directories, so these give no candidate.
			if ( !name.empty() && name != "." && name != ".." )
			{
				candidates.push_back(name);
			}
		}
		else
		{
			std::vector< std::filesystem::path > bases;

			// The working path is added before the search paths, so it wins where both hold the
			// asset. The confinement directory serves as a base just when all of these are empty.
			for ( const auto & base : {m_workingPath} )
			{
				if ( !base.empty() )
				{
					bases.emplace_back(base);
				}
			}

			for ( const auto & base : m_searchPaths )
			{
				if ( !base.empty() )
				{
					bases.emplace_back(base);
				}
			}

			if ( bases.empty() )
			{
				bases.push_back(m_confinement);
			}

			for ( const auto & base : bases )
			{
				// With the confinement "/stage" and the base "/stage/sub", "../tex/a.png" becomes
				// "tex/a.png" and is kept. "../../x.png" becomes "../x.png", which leads out of
				// the directory and is dropped. An empty result means that no relative path
				// exists, for example between a relative base and an absolute confinement.
				const auto relative = (base / path).lexically_normal().lexically_relative(m_confinement);

				if ( !relative.empty() && *relative.begin() != ".." )
				{
					candidates.push_back(relative);
				}
			}
		}

		for ( const auto & candidate : candidates )
		{
			// The candidates are tried in order and the first existing file wins. confinedPath()
			// may return nothing, so it is tested before being dereferenced.
			if ( const auto confined = Base::IO::confinedPath(m_confinement, candidate); confined && Base::IO::fileExists(*confined) )
			{
				resolvedPath = confined->string();

				return true;
			}
		}

		error += "'" + asset + "' not found beneath '" + m_confinement.string() + "'\n";

		return false;
	}

	// The handler is looked up again from the resolved path. A resolve function that returns
	// another extension therefore also changes which handler reads the asset.
	bool
	AssetResolver::read (std::string_view resolvedPath, uint64_t maximumBytes, std::vector< std::byte > & bytes, std::string & error) const
	{
		const std::string asset{resolvedPath};

		if ( const auto * handler = this->handlerFor(resolvedPath); handler != nullptr )
		{
			uint64_t size = 0;

			if ( handler->size == nullptr || handler->read == nullptr || handler->size(asset.c_str(), &size, &error, handler->userData) != 0 )
			{
				error += "unable to size '" + asset + "'\n";

				return false;
			}

			// Tested before the resize, so that a size reported by a handler cannot cause an
			// allocation beyond the limit.
			if ( size > maximumBytes )
			{
				error += "'" + asset + "' holds " + std::to_string(size) + " bytes, more than the " + std::to_string(maximumBytes) + " left in the budget\n";

				return false;
			}

			bytes.resize(size);
			uint64_t readSize = 0;

			// A short read counts as a failure even if the handler reports success; otherwise the
			// rest of the buffer would pass for content.
			if ( handler->read(asset.c_str(), size, reinterpret_cast< uint8_t * >(bytes.data()), &readSize, &error, handler->userData) != 0 || readSize != size )
			{
				error += "unable to read '" + asset + "'\n";

				return false;
			}

			return true;
		}

		// The path is checked against the directory here too, because a caller may pass one that
		// did not come from resolve().
		const auto relative = std::filesystem::path{asset}.lexically_normal().lexically_relative(m_confinement);

		if ( m_confinement.empty() || relative.empty() || *relative.begin() == ".." )
		{
			error += "'" + asset + "' lies outside the stage's directory\n";

			return false;
		}

		/* Past the limit by its size, named as such: a sparse file declares any size at no cost to whoever made it. */
		if ( std::error_code ignored; std::filesystem::file_size(m_confinement / relative, ignored) > maximumBytes && !ignored )
		{
			error += "'" + asset + "' holds " + std::to_string(std::filesystem::file_size(m_confinement / relative, ignored)) + " bytes, more than the " + std::to_string(maximumBytes) + " a layer may hold\n";

			return false;
		}

		// Also reached when the size query fails: file_size() then returns the largest value but
		// sets the error code, so the test above does not refuse the file and a failure is
		// reported from here.
		if ( !Base::IO::confinedGetContents(m_confinement, relative, bytes, maximumBytes) )
		{
			error += "unable to read '" + asset + "'\n";

			return false;
		}

		return true;
	}

	namespace
	{
		/** @brief A relative asset path that names its place from its layer ("./x", "../x"). */
		[[nodiscard]]
		bool
		isAnchored (std::string_view assetPath) noexcept
		{
			return assetPath.starts_with("./") || assetPath.starts_with("../");
		}

		/**
		 * @brief Rewrites the anchored asset paths of a layer read from an asset (sublayers, references, payloads,
		 * asset values) to name the same place from the resolver's root: the layer's directory joined with the path.
		 */
		void
		anchorAssetPaths (const AssetResolver & resolver, std::string_view assetPath, const std::string & resolvedPath, Layer & layer)
		{
			std::filesystem::path directory;

			if ( resolver.handlerFor(assetPath) != nullptr )
			{
				directory = std::filesystem::path{resolvedPath}.parent_path();
			}
			else
			{
				// For the confinement "/stage" and the layer "/stage/props/chair.usd" this gives
				// "props", so "./tex/a.png" becomes "props/tex/a.png" and "../b.usd" becomes
				// "b.usd".
				directory = std::filesystem::path{resolvedPath}.parent_path().lexically_relative(resolver.confinementDirectory());
			}

			const auto anchor = [&directory] (std::string & path) {
				// A path such as "tex/a.png" stays as it is and is left to the resolver's working
				// and search paths.
				if ( isAnchored(path) )
				{
					auto anchored = (directory / path).lexically_normal().generic_string();
					path = anchored.empty() ? std::string{"."} : std::move(anchored);
				}
			};

			for ( auto & sublayer : layer.metadata.subLayers )
			{
				anchor(sublayer);
			}

			// The walk changes strings but adds or removes no elements, so the stacked pointers
			// stay valid. Unlike anyPrim(), it has no depth limit and also enters the prims of
			// variants.
			std::vector< PrimSpec * > stack;

			for ( auto & prim : layer.primSpecs )
			{
				stack.push_back(&prim);
			}

			while ( !stack.empty() )
			{
				auto & prim = *stack.back();
				stack.pop_back();

				for ( auto * arcs : {&prim.references, &prim.payloads} )
				{
					for ( auto & arc : *arcs )
					{
						anchor(arc.assetPath);
					}
				}

				for ( auto & property : prim.properties )
				{
					if ( property.value && property.value->type.scalar == ScalarType::Asset )
					{
						for ( auto & text : property.value->texts )
						{
							anchor(text);
						}
					}
				}

				for ( auto & child : prim.children )
				{
					stack.push_back(&child);
				}

				for ( auto & set : prim.variantSets )
				{
					for ( auto & variant : set.variants )
					{
						stack.push_back(&variant);
					}
				}
			}
		}
	}

	// The order matters: loading resets the layer, so the anchoring and resolvedPath come after
	// it, and the anchoring must read resolved before it is moved away. The layer's identifier is
	// the asset path as requested, not the resolved one.
	bool
	loadLayerFromAsset (const AssetResolver & resolver, std::string_view assetPath, const LoadOptions & options, Layer & layer, std::string & warnings, std::string & errors)
	{
		std::string resolved;

		if ( !resolver.resolve(assetPath, resolved, errors) )
		{
			errors += "unable to resolve the layer '" + std::string{assetPath} + "'\n";

			return false;
		}

		MemoryBudget budget{budgetBytes(options)};
		std::vector< std::byte > bytes;

		// The smaller of the two limits applies while reading, so an oversized asset is refused
		// before it is parsed.
		if ( !resolver.read(resolved, std::min(budget.limit(), options.maxFileBytes), bytes, errors) || !budget.charge(bytes.size(), 1) )
		{
			errors += "unable to read the layer '" + std::string{assetPath} + "'\n";

			return false;
		}

		if ( !loadWithBudget(bytes, assetPath, budget, layer, warnings, errors) )
		{
			return false;
		}

		anchorAssetPaths(resolver, assetPath, resolved, layer);
		layer.resolvedPath = std::move(resolved);

		return true;
	}

	// Fills the table with the byte range [begin, end) of each stored file. The table keeps a
	// pointer to the input instead of a copy, so bytes must outlive it. After a failure it may
	// hold some of the entries and must not be used.
	bool
	readUSDZAssetInfoFromMemory (std::span< const std::byte > bytes, USDZAsset & table, std::string & warnings, std::string & errors)
	{
		constexpr uint32_t EndSignature{0x06054B50};
		constexpr uint32_t CentralSignature{0x02014B50};
		constexpr uint32_t LocalSignature{0x04034B50};
		constexpr size_t EndBytes{22};
		constexpr size_t CentralBytes{46};
		constexpr size_t LocalBytes{30};
		constexpr size_t MaxCommentBytes{65535};

		table = USDZAsset{};

		if ( bytes.size() < EndBytes )
		{
			errors += "the archive holds " + std::to_string(bytes.size()) + " bytes, too few for a zip archive\n";

			return false;
		}

		/* The end record is the last one whose comment reaches the end of the file. */
		std::optional< size_t > end;
		// The record is followed by a comment of at most 65535 bytes, which limits the search. An
		// archive of 100000 bytes is searched from offset 99978 down to 34443, one of 100 bytes
		// from 78 down to 0.
		const auto lowest = bytes.size() - EndBytes - std::min(bytes.size() - EndBytes, MaxCommentBytes);

		// The decrement sits in the test, so the body also runs for offset 0 and the unsigned
		// counter does not wrap before the loop ends.
		for ( auto offset = bytes.size() - EndBytes + 1; offset-- > lowest; )
		{
			// The signature can also occur by chance in the comment or in file data, hence the
			// second condition: the 22 bytes and the stated comment length must end exactly at the
			// end of the archive.
			if ( readLE< uint32_t >(bytes, offset) == EndSignature && offset + EndBytes + readLE< uint16_t >(bytes, offset + 20) == bytes.size() )
			{
				end = offset;

				break;
			}
		}

		if ( !end )
		{
			errors += "no zip end of central directory record\n";

			return false;
		}

		const uint64_t count = readLE< uint16_t >(bytes, *end + 10);
		const uint64_t directorySize = readLE< uint32_t >(bytes, *end + 12);
		const uint64_t directoryOffset = readLE< uint32_t >(bytes, *end + 16);

		// Both disk numbers must be 0, and the entries on this disk must equal the total.
		if ( readLE< uint16_t >(bytes, *end + 4) != 0 || readLE< uint16_t >(bytes, *end + 6) != 0 || readLE< uint16_t >(bytes, *end + 8) != count )
		{
			errors += "a zip archive spanning several disks\n";

			return false;
		}

		/* 32-bit fields: the sums cannot overflow. */
		if ( directoryOffset + directorySize > *end || count > directorySize / CentralBytes || count > MaxArchiveEntries )
		{
			errors += "the central directory (" + std::to_string(count) + " entries, " + std::to_string(directorySize) + " bytes at " + std::to_string(directoryOffset) + ") does not fit the archive\n";

			return false;
		}

		table.base = bytes.data();
		auto offset = directoryOffset;
		const auto directoryEnd = directoryOffset + directorySize;

		for ( uint64_t index = 0; index < count; ++index )
		{
			// The fixed part must fit before any of its fields is read, because readLE() checks no
			// bounds.
			if ( offset + CentralBytes > directoryEnd || readLE< uint32_t >(bytes, offset) != CentralSignature )
			{
				errors += "central directory entry " + std::to_string(index) + " is damaged\n";

				return false;
			}

			const auto flags = readLE< uint16_t >(bytes, offset + 8);
			const auto method = readLE< uint16_t >(bytes, offset + 10);
			const uint64_t compressedSize = readLE< uint32_t >(bytes, offset + 20);
			const uint64_t size = readLE< uint32_t >(bytes, offset + 24);
			const uint64_t nameBytes = readLE< uint16_t >(bytes, offset + 28);
			const uint64_t extraBytes = readLE< uint16_t >(bytes, offset + 30);
			const uint64_t commentBytes = readLE< uint16_t >(bytes, offset + 32);
			const uint64_t localOffset = readLE< uint32_t >(bytes, offset + 42);

			if ( offset + CentralBytes + nameBytes + extraBytes + commentBytes > directoryEnd )
			{
				errors += "central directory entry " + std::to_string(index) + " runs past the directory\n";

				return false;
			}

			std::string name{reinterpret_cast< const char * >(bytes.data() + offset + CentralBytes), nameBytes};
			// Advanced before the entry is judged, so the continue for directories below already
			// stands at the next entry.
			offset += CentralBytes + nameBytes + extraBytes + commentBytes;

			if ( (flags & 1U) != 0 )
			{
				errors += "the entry '" + name + "' is encrypted\n";

				return false;
			}

			// The table hands out ranges of the archive itself, which works just for stored data
			// (method 0), since nothing here decompresses.
			if ( method != 0 )
			{
				errors += "the entry '" + name + "' is compressed (method " + std::to_string(method) + "); USDZ entries are stored\n";

				return false;
			}

			if ( compressedSize != size )
			{
				errors += "the entry '" + name + "' states two sizes (" + std::to_string(compressedSize) + " and " + std::to_string(size) + ")\n";

				return false;
			}

			if ( localOffset + LocalBytes > directoryOffset || readLE< uint32_t >(bytes, localOffset) != LocalSignature )
			{
				errors += "the local header of '" + name + "' lies outside the archive's entries\n";

				return false;
			}

			// The lengths come from the local header, whose extra field may differ from the one in
			// the central directory. A header at 0 with a 9-byte name and 25 extra bytes puts the
			// data at 30 + 9 + 25 = 64.
			const uint64_t begin = localOffset + LocalBytes + readLE< uint16_t >(bytes, localOffset + 26) + readLE< uint16_t >(bytes, localOffset + 28);

			// This also refuses the 64-bit zip marker 4294967295 as a size: begin is at least 30,
			// so the sum exceeds any 32-bit directory offset.
			if ( begin + size > directoryOffset )
			{
				errors += "the entry '" + name + "' (" + std::to_string(size) + " bytes at " + std::to_string(begin) + ") runs past the archive's entries\n";

				return false;
			}

			// Directories and nameless entries are left out of the table, but only after their
			// headers have passed the same checks.
			if ( name.empty() || name.ends_with('/') )
			{
				continue;
			}

			if ( !table.entries.try_emplace(name, begin, begin + size).second )
			{
				warnings += "the entry '" + name + "' is listed twice; the first is kept\n";
			}
		}

		return true;
	}

	// The source is left with a null address, so exactly one object unmaps the memory.
	MappedFile::MappedFile (MappedFile && other) noexcept
		: m_address{std::exchange(other.m_address, nullptr)}, m_size{std::exchange(other.m_size, 0)}
	{
	}

	MappedFile &
	MappedFile::operator= (MappedFile && other) noexcept
	{
		// Without this test, assigning an object to itself would unmap its own memory and leave it
		// empty.
		if ( this != &other )
		{
			this->unmap();
			m_address = std::exchange(other.m_address, nullptr);
			m_size = std::exchange(other.m_size, 0);
		}

		return *this;
	}

	MappedFile::~MappedFile ()
	{
		this->unmap();
	}

	// Any earlier mapping is released first, so after a failure the object is empty rather than
	// still holding the old file. error is overwritten here, not appended to.
	bool
	MappedFile::map (const std::filesystem::path & path, std::string & error, uint64_t maximumBytes)
	{
		this->unmap();

		// O_NONBLOCK keeps open() from waiting for a writer when the path names a pipe; the file
		// type can be tested only once the file is open. O_CLOEXEC keeps the descriptor from
		// programs started later.
		const Base::IO::FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};

		if ( !file.isOpen() )
		{
			error = std::strerror(errno);

			return false;
		}

		struct stat status{};

		// Asking the descriptor rather than the path makes the type and size those of the file
		// that was opened, even if the path is replaced meanwhile.
		if ( ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) )
		{
			error = "not a regular file";

			return false;
		}

		// Refused by name, as mmap() would reject a length of 0 with a less helpful reason.
		if ( status.st_size <= 0 )
		{
			error = "an empty file";

			return false;
		}

		if ( auto refusal = Base::IO::readLimitRefusal(path, static_cast< uint64_t >(status.st_size), {"USD file", maximumBytes}); refusal.has_value() )
		{
			error = std::move(*refusal);

			return false;
		}

		// The mapping is read-only, so writing through it would crash. It remains valid after the
		// descriptor is closed, which is why the object stores just the address and the size.
		auto * address = ::mmap(nullptr, static_cast< size_t >(status.st_size), PROT_READ, MAP_PRIVATE, file.get(), 0);

		// mmap() reports failure with MAP_FAILED, which is not null, so a null test would miss it.
		if ( address == MAP_FAILED )
		{
			error = std::strerror(errno);

			return false;
		}

		m_address = static_cast< const std::byte * >(address);
		m_size = static_cast< size_t >(status.st_size);

		return true;
	}

	// May be called repeatedly: the address is reset after unmapping, so a further call, or the
	// destructor, finds nothing to do. Spans into the mapping are invalid from then on.
	void
	MappedFile::unmap () noexcept
	{
		if ( m_address != nullptr )
		{
			::munmap(const_cast< std::byte * >(m_address), m_size);
			m_address = nullptr;
			m_size = 0;
		}
	}
}

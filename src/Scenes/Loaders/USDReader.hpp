#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/**
 * @brief The USD reader under the importer: layers read from USDA text (and ".usd" files sniffed as such), the
 * entry table of USDZ archives, the asset resolver that finds referenced layers and images, and the unresolved-arc
 * queries that drive composition.
 * @note Hostile input is refused with an error text, never a crash: every count a file asks for is charged to the
 * load's memory budget before anything is sized on it, offsets and sizes are checked with overflow-safe arithmetic and
 * nesting deeper than MaxNestingDepth is refused without recursion. Stateless functions: any thread, separate layers.
 */
namespace Ovl::Scenes::Loaders::USD
{
	/** @brief The tag of every message of the USD importer. */
	inline constexpr auto TracerTag{"USDLoader"};
}

namespace Ovl::Scenes::Loaders::USD::Reader
{
	/** @brief The deepest nesting of prims, variant blocks and brackets a layer may hold. */
	inline constexpr size_t MaxNestingDepth{1024};

	/** @brief The memory budget of a load when the caller sets none (256 MiB). */
	inline constexpr uint32_t DefaultMemoryLimitMB{256};

	/** @brief The most entries a USDZ archive may list. */
	inline constexpr uint64_t MaxArchiveEntries{65535};

	/**
	 * @brief The largest file a stage reads, for each of its layers and its archive (256 MiB), whatever its budget: a
	 * layer is mapped and scanned whole, so a sparse file of gigabytes is refused by its size before it is.
	 */
	inline constexpr uint64_t MaxFileBytes{uint64_t{256} << 20U};

	/** @brief What one load may allocate for the values, names and sections a file asks for, and the largest file it reads. */
	struct LoadOptions
	{
		uint32_t maxMemoryLimitInMB{DefaultMemoryLimitMB};
		uint64_t maxFileBytes{MaxFileBytes};
	};

	/** @brief A running total of what a load allocated, refused once it would pass its limit. Not thread-safe. */
	class MemoryBudget final
	{
		public:

			explicit MemoryBudget (uint64_t limitBytes) noexcept : m_limit{limitBytes} { }

			/** @brief Charges count × elementBytes before they are allocated; false, charging nothing, when they do not fit. */
			[[nodiscard]]
			bool
			charge (uint64_t count, uint64_t elementBytes) noexcept
			{
				const auto left = m_limit - m_used;

				if ( elementBytes != 0 && count > left / elementBytes )
				{
					return false;
				}

				m_used += count * elementBytes;

				return true;
			}

			[[nodiscard]] uint64_t used () const noexcept { return m_used; }

			[[nodiscard]] uint64_t limit () const noexcept { return m_limit; }

		private:

			uint64_t m_limit;
			uint64_t m_used{0};
	};

	/** @brief The element kinds of attribute values. */
	enum class ScalarType : uint8_t
	{
		Bool,
		UChar,
		Int,
		UInt,
		Int64,
		UInt64,
		Half,
		Float,
		Double,
		TimeCode,
		String,
		Token,
		Asset
	};

	/** @brief What a value type name ("point3f", "matrix4d", "token") stands for. */
	struct TypeInfo
	{
		ScalarType scalar{ScalarType::Double};
		/** @brief Scalars per element: 1, 2, 3, 4, 9 or 16. */
		uint8_t components{1};
		/** @brief Rows of a matrix (written as a tuple of row tuples); 1 for every other type. */
		uint8_t rows{1};
		/** @brief A quaternion, written (w, x, y, z) and stored x, y, z, w. */
		bool quaternion{false};
	};

	/** @brief The element kind of a type name without its "[]"; nothing for a type this reader does not know. Pure. */
	[[nodiscard]]
	std::optional< TypeInfo > lookUpType (std::string_view name) noexcept;

	/**
	 * @brief An attribute value: one element or an array of them. Numbers of the real kinds are held in reals, of the
	 * integer kinds (bool included) in integers, texts (string, token, asset path as authored) in texts, components of
	 * one element side by side. A quaternion is stored as authored in USDA: (w, x, y, z) becomes x, y, z, w.
	 */
	struct Value
	{
		TypeInfo type;
		bool isArray{false};
		std::vector< double > reals;
		std::vector< int64_t > integers;
		std::vector< std::string > texts;

		/** @brief The number of elements. */
		[[nodiscard]]
		size_t
		elementCount () const noexcept
		{
			const auto scalars = reals.size() + integers.size() + texts.size();

			return type.components == 0 ? 0 : scalars / type.components;
		}
	};

	/** @brief How a list of arcs or names was authored. */
	enum class ListOperation : uint8_t
	{
		Explicit,
		Prepend,
		Append,
		Add,
		Delete
	};

	/** @brief One property of a prim: an attribute or a relationship. */
	struct Property
	{
		std::string name;
		/** @brief The type name as authored, "[]" included; empty for a relationship. */
		std::string typeName;
		bool isRelationship{false};
		bool custom{false};
		bool uniform{false};
		/** @brief Authored as None: no value. */
		bool blocked{false};
		/** @brief Time samples were authored (they are not read). */
		bool hasTimeSamples{false};
		/** @brief The default value, when one is authored and not blocked. */
		std::optional< Value > value;
		/** @brief The targets of a relationship or the sources of a connection, as path texts. */
		std::vector< std::string > targets;
		/** @brief Text-valued metadata such as interpolation, by key. */
		std::map< std::string, std::string > metadata;
	};

	/** @brief A reference or payload: an asset path (empty for one inside the layer) and a prim path (may be empty). */
	struct Arc
	{
		std::string assetPath;
		std::string primPath;

		[[nodiscard]] bool operator== (const Arc &) const noexcept = default;
	};

	enum class Specifier : uint8_t
	{
		Def,
		Over,
		Class
	};

	struct PrimSpec;

	/** @brief A variant set of a prim: its name and one prim record per variant (named after the variant). */
	struct VariantSet
	{
		std::string name;
		std::vector< PrimSpec > variants;
	};

	/** @brief One prim as a layer states it. */
	struct PrimSpec
	{
		Specifier specifier{Specifier::Def};
		std::string typeName;
		std::string name;
		std::vector< Property > properties;
		std::vector< PrimSpec > children;
		std::vector< Arc > references;
		std::vector< Arc > payloads;
		std::vector< std::string > inherits;
		std::vector< std::string > specializes;
		/** @brief The variant chosen per set ("variants" metadata), in authored order. */
		std::vector< std::pair< std::string, std::string > > variantSelections;
		std::vector< std::string > variantSetNames;
		std::vector< VariantSet > variantSets;
		std::vector< std::string > apiSchemas;
		std::string kind;
		bool active{true};
		bool instanceable{false};
		/** @brief The layers whose prims composition brought into this one (resolved paths), to refuse cycles. */
		std::vector< std::string > arcOrigins;

		/** @brief The property of that name, or null. */
		[[nodiscard]] const Property * property (std::string_view propertyName) const noexcept;
		[[nodiscard]] Property * property (std::string_view propertyName) noexcept;

		/** @brief The child of that name, or null. */
		[[nodiscard]] const PrimSpec * child (std::string_view childName) const noexcept;
		[[nodiscard]] PrimSpec * child (std::string_view childName) noexcept;
	};

	/** @brief The metadata of a layer; an optional is empty when not authored. */
	struct LayerMetadata
	{
		std::optional< double > startTimeCode;
		std::optional< double > endTimeCode;
		std::optional< double > metersPerUnit;
		std::optional< double > timeCodesPerSecond;
		std::optional< double > framesPerSecond;
		/** @brief "X", "Y", "Z" as authored (anything else is kept for the caller to refuse). */
		std::optional< std::string > upAxis;
		std::string defaultPrim;
		std::string documentation;
		/** @brief The sublayer asset paths, strongest first. */
		std::vector< std::string > subLayers;
	};

	/** @brief One read layer: its metadata and root prim records. Movable; any thread once read. */
	class Layer final
	{
		public:

			/** @brief The name it was read under (file name or asset path), for messages. */
			std::string identifier;
			/** @brief Where it was read from (the file's path or the resolved asset); empty for bytes in memory. */
			std::string resolvedPath;
			LayerMetadata metadata;
			std::vector< PrimSpec > primSpecs;

			/** @brief The prim record at an absolute path ("/World/Cube"), or null. Variant bodies are not searched. */
			[[nodiscard]] const PrimSpec * find (std::string_view path) const noexcept;
			[[nodiscard]] PrimSpec * find (std::string_view path) noexcept;

			/**
			 * @brief Whether a prim at most depthLimit levels deep still carries an arc of that kind (a variant set counts
			 * as an unresolved variant). Iterative; any depth.
			 */
			[[nodiscard]] bool hasUnresolvedReferences (uint32_t depthLimit) const noexcept;
			[[nodiscard]] bool hasUnresolvedPayloads (uint32_t depthLimit) const noexcept;
			[[nodiscard]] bool hasUnresolvedInherits (uint32_t depthLimit) const noexcept;
			[[nodiscard]] bool hasUnresolvedVariants (uint32_t depthLimit) const noexcept;
			[[nodiscard]] bool hasUnresolvedSpecializes (uint32_t depthLimit) const noexcept;
	};

	/** @brief The encodings of a layer file. */
	enum class LayerFormat : uint8_t
	{
		Unknown,
		USDA,
		USDC
	};

	/** @brief The encoding that bytes begin with: "#usda" text or a "PXR-USDC" crate. Pure. */
	[[nodiscard]]
	LayerFormat sniffFormat (std::span< const std::byte > bytes) noexcept;

	/**
	 * @brief Reads a layer from its bytes, whatever its encoding (sniffed), under the options' budget.
	 * @param name For messages and the layer's identifier.
	 * @return False with the reason appended to errors (the layer is then unspecified); warnings receive what was skipped.
	 */
	bool loadLayerFromMemory (std::span< const std::byte > bytes, std::string_view name, const LoadOptions & options, Layer & layer, std::string & warnings, std::string & errors);

	/** @brief Reads USDA text; as loadLayerFromMemory(). */
	bool readUSDA (std::string_view text, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors);

	/** @brief Reads a USDC crate (versions 0.4.0 to 0.10.0); as loadLayerFromMemory(). */
	bool readUSDC (std::span< const std::byte > bytes, std::string_view name, MemoryBudget & budget, Layer & layer, std::string & warnings, std::string & errors);

	/** @brief Reads a layer file (not confined: the caller names it); as loadLayerFromMemory(). */
	bool loadLayerFromFile (const std::filesystem::path & path, const LoadOptions & options, Layer & layer, std::string & warnings, std::string & errors);

	/* Asset resolution. */

	/** @brief Finds the entry an asset path names: 0 found (resolvedPath written), -1 not found, -2 bad argument. */
	using ResolveFunction = int (*) (const char * assetPath, const std::vector< std::string > & searchPaths, std::string * resolvedPath, std::string * error, void * userData);
	/** @brief The byte count of a resolved asset: 0, -1 or -2 as above. */
	using SizeFunction = int (*) (const char * assetPath, uint64_t * size, std::string * error, void * userData);
	/** @brief Copies a resolved asset of at most requestedSize bytes into buffer: 0, -1 or -2 as above. */
	using ReadFunction = int (*) (const char * assetPath, uint64_t requestedSize, uint8_t * buffer, uint64_t * readSize, std::string * error, void * userData);

	/** @brief The three functions that resolve and read the assets of one file extension. */
	struct AssetResolutionHandler
	{
		ResolveFunction resolve{nullptr};
		SizeFunction size{nullptr};
		ReadFunction read{nullptr};
		void * userData{nullptr};
	};

	/**
	 * @brief Finds and reads the assets a layer names: through the handler registered for the asset's extension (or
	 * for "*"), else as a file beneath the confinement directory, looked up from the working path, then each search
	 * path; an absolute path by its file name there. A resolver without a confinement directory reads no file.
	 * @note Copyable; one thread at a time.
	 */
	class AssetResolver final
	{
		public:

			void setSearchPaths (std::vector< std::string > paths) { m_searchPaths = std::move(paths); }

			[[nodiscard]] const std::vector< std::string > & searchPaths () const noexcept { return m_searchPaths; }

			void setCurrentWorkingPath (std::string path) { m_workingPath = std::move(path); }

			[[nodiscard]] const std::string & currentWorkingPath () const noexcept { return m_workingPath; }

			/** @brief The directory no file asset may leave (symbolic links included). */
			void setConfinementDirectory (std::filesystem::path directory) { m_confinement = std::move(directory); }

			[[nodiscard]] const std::filesystem::path & confinementDirectory () const noexcept { return m_confinement; }

			/** @brief Registers (or replaces) the handler of an extension, without its dot; "*" serves every extension. */
			void registerHandler (const std::string & extension, const AssetResolutionHandler & handler) { m_handlers[extension] = handler; }

			/** @brief The handler for an asset path: its extension's, else "*"'s; null when none. */
			[[nodiscard]] const AssetResolutionHandler * handlerFor (std::string_view assetPath) const noexcept;

			/** @brief The resolved form of an asset path (a handler's entry, or an absolute file path); false when not found. */
			[[nodiscard]] bool resolve (std::string_view assetPath, std::string & resolvedPath, std::string & error) const;

			/**
			 * @brief Reads a resolved asset whole when it holds at most maximumBytes.
			 * @return False with the reason appended to error.
			 */
			[[nodiscard]] bool read (std::string_view resolvedPath, uint64_t maximumBytes, std::vector< std::byte > & bytes, std::string & error) const;

		private:

			std::vector< std::string > m_searchPaths;
			std::string m_workingPath;
			std::filesystem::path m_confinement;
			std::map< std::string, AssetResolutionHandler, std::less<> > m_handlers;
	};

	/**
	 * @brief Resolves an asset path and reads it as a layer, under the options' budget (the file's bytes charged first).
	 * @return False with the reason appended to errors.
	 */
	bool loadLayerFromAsset (const AssetResolver & resolver, std::string_view assetPath, const LoadOptions & options, Layer & layer, std::string & warnings, std::string & errors);

	/* Composition. */

	/** @brief The most sublayers one stack of layers may nest. */
	inline constexpr size_t MaxSublayerDepth{64};

	/** @brief How composition reads the layers it brings in. */
	struct SublayersCompositionOptions
	{
		LoadOptions loadOptions;
	};

	struct AllArcsCompositionOptions
	{
		LoadOptions loadOptions;
	};

	/**
	 * @brief Merges the layer's sublayers (and theirs, depth first) into one layer, each weaker than those before it:
	 * a prim, property or value is taken from a weaker layer only where the stronger ones state none. The metadata stay
	 * the root layer's.
	 * @return False with the reason in errors for a sublayer cycle, a stack nested past MaxSublayerDepth or a sublayer
	 * that cannot be read; a missing sublayer is a warning.
	 */
	bool compositeSublayers (const AssetResolver & resolver, const Layer & layer, Layer & composed, std::string & warnings, std::string & errors, const SublayersCompositionOptions & options = {});

	/**
	 * @brief One pass of arc resolution: on every prim, its inherits, selected variants, references, payloads and
	 * specializes are merged in that order, each weaker than what the prim holds. An arc whose layer or prim cannot be
	 * found stays for a later pass; what an arc brings in may carry new arcs, resolved by the next pass.
	 * @return False with the reason in errors for a reference that leads back to a layer it came from, or a layer
	 * that exists but cannot be read.
	 */
	bool compositeAllArcs (const AssetResolver & resolver, const Layer & layer, Layer & composed, std::string & warnings, std::string & errors, const AllArcsCompositionOptions & options = {});

	/** @brief A composed stage: the root layer's metadata and the composed prims. */
	struct Stage
	{
		LayerMetadata metadata;
		std::vector< PrimSpec > rootPrims;

		/** @brief The prim at an absolute path, or null. */
		[[nodiscard]] const PrimSpec * find (std::string_view path) const noexcept;
	};

	/** @brief Turns a composed layer into the stage, taking its content over. */
	bool layerToStageInPlace (Layer && layer, Stage & stage, std::string & warnings, std::string & errors);

	/* The render scene: what the importer reads of a converted stage. */

	/** @brief One mesh of the render scene, in the stage's axes and units. */
	struct RenderMesh
	{
		std::string primName;
		std::string absolutePath;
		std::vector< std::array< float, 3 > > points;
		std::vector< uint32_t > faceVertexIndices;
		std::vector< uint32_t > faceVertexCounts;
		/** @brief The faces as triangles (empty when the converter did not triangulate). */
		std::vector< uint32_t > triangulatedFaceVertexIndices;
		std::vector< uint32_t > triangulatedFaceVertexCounts;
		/** @brief One normal per point when vertex-varying; another count for other layouts. */
		std::vector< std::array< float, 3 > > normals;
		/** @brief Texture coordinates by slot. */
		std::map< uint32_t, std::vector< std::array< float, 2 > > > texcoords;
		/** @brief An index into the render scene's materials; negative for none. */
		int32_t materialId{-1};
		bool doubleSided{false};
	};

	/** @brief A 4×4 matrix of row vectors (translation in the last row), as USD writes them. */
	using Matrix4d = std::array< std::array< double, 4 >, 4 >;

	inline constexpr Matrix4d IdentityMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

	/** @brief a × b (a applied first to row vectors). */
	[[nodiscard]]
	Matrix4d multiply (const Matrix4d & a, const Matrix4d & b) noexcept;

	/** @brief A preview-surface input: its value, and the render-scene texture bound to it (negative for none). */
	struct ShaderInput
	{
		std::array< float, 3 > value{0.0F, 0.0F, 0.0F};
		int32_t textureId{-1};
	};

	/** @brief The inputs of a UsdPreviewSurface shader, at the schema's defaults until authored. */
	struct PreviewSurface
	{
		ShaderInput diffuseColor{{0.18F, 0.18F, 0.18F}};
		ShaderInput roughness{{0.5F, 0.0F, 0.0F}};
		ShaderInput metallic;
		ShaderInput opacity{{1.0F, 0.0F, 0.0F}};
		ShaderInput opacityThreshold;
		ShaderInput normal{{0.0F, 0.0F, 1.0F}};
	};

	struct RenderMaterial
	{
		std::string name;
		std::string absolutePath;
		std::optional< PreviewSurface > surfaceShader;
	};

	/** @brief A UsdUVTexture: the image it reads. */
	struct RenderTexture
	{
		int32_t textureImageId{-1};
	};

	/** @brief An image a texture reads: its asset path as authored (resolved later, by the importer). */
	struct RenderImage
	{
		std::string assetIdentifier;
	};

	struct RenderLight
	{
		enum class Kind : uint8_t
		{
			Sphere,
			Disk,
			Cylinder,
			Rect,
			Distant,
			Dome,
			Portal,
			Geometry
		};

		Kind kind{Kind::Sphere};
		std::string name;
		std::string absolutePath;
		std::array< float, 3 > color{1.0F, 1.0F, 1.0F};
		float intensity{1.0F};
		float exposure{0.0F};
		float radius{0.5F};
		float width{1.0F};
		float height{1.0F};
		/** @brief 180 (no shaping) unless the light authors a cone. */
		float shapingConeAngle{180.0F};
		float shapingConeSoftness{0.0F};
	};

	/** @brief A node of the render scene's tree: one per active prim that is not a class. */
	struct RenderNode
	{
		enum class Kind : uint8_t
		{
			Xform,
			Mesh,
			Light
		};

		Kind kind{Kind::Xform};
		std::string primName;
		std::string absolutePath;
		/** @brief The mesh or light index, by kind; negative for none. */
		int32_t id{-1};
		Matrix4d localMatrix{IdentityMatrix};
		Matrix4d globalMatrix{IdentityMatrix};
		std::vector< RenderNode > children;
	};

	/** @brief The converted stage. */
	struct RenderScene
	{
		std::vector< RenderNode > nodes;
		std::vector< RenderMesh > meshes;
		std::vector< RenderMaterial > materials;
		std::vector< RenderTexture > textures;
		std::vector< RenderImage > images;
		std::vector< RenderLight > lights;
	};

	/**
	 * @brief Converts a composed stage (at its default values: time samples are not read) into a render scene: meshes
	 * with fan-triangulated faces, their normals, slot-0 coordinates (primvars:st) and bound material, preview-surface
	 * materials with their textures and images, lights, and the node tree with global matrices.
	 * @return False with the reason in errors when the stage cannot be converted; what is skipped goes to warnings.
	 */
	bool convertToRenderScene (const Stage & stage, RenderScene & scene, std::string & warnings, std::string & errors);

	/** @brief A node of the stage's transform tree. */
	struct XformNode
	{
		std::string primName;
		std::string absolutePath;
		Matrix4d worldMatrix{IdentityMatrix};
		std::vector< XformNode > children;
	};

	/** @brief The transform tree of a stage at its default values, one node per active prim that is not a class. */
	bool buildXformNodeFromStage (const Stage & stage, std::vector< XformNode > & roots, std::string & errors);

	/** @brief The local transform of a prim from its xformOpOrder; false with the reason for an op it cannot read. */
	bool localTransform (const PrimSpec & prim, Matrix4d & matrix, bool & resetsStack, std::string & error);

	/* USDZ archives. */

	/** @brief The entry table of a USDZ archive: entry name to (begin, end) byte offsets from base, end exclusive. */
	struct USDZAsset
	{
		std::map< std::string, std::pair< size_t, size_t >, std::less<> > entries;
		const std::byte * base{nullptr};
	};

	/**
	 * @brief Reads the central directory of a zip archive held in memory whose entries are stored (not compressed):
	 * every header, name and entry range checked against the bytes. base becomes the first byte (entries in place).
	 * @return False with the reason appended to errors; duplicates and directories are skipped with a warning.
	 */
	bool readUSDZAssetInfoFromMemory (std::span< const std::byte > bytes, USDZAsset & table, std::string & warnings, std::string & errors);

	/** @brief A read-only mapping of a whole file; empty when mapping failed (reason given). Move-only. */
	class MappedFile final
	{
		public:

			MappedFile () noexcept = default;
			MappedFile (const MappedFile &) = delete;
			MappedFile & operator= (const MappedFile &) = delete;
			MappedFile (MappedFile && other) noexcept;
			MappedFile & operator= (MappedFile && other) noexcept;
			~MappedFile ();

			/**
			 * @brief Maps a regular file of at most maximumBytes; false with the reason in error (an empty file is not
			 * mapped; a larger one is refused by its size: "The USD file '<path>' is N bytes, above the cap of M bytes, refused !").
			 */
			bool map (const std::filesystem::path & path, std::string & error, uint64_t maximumBytes = MaxFileBytes);

			/** @brief Releases the mapping, if any. */
			void unmap () noexcept;

			[[nodiscard]] std::span< const std::byte > bytes () const noexcept { return {m_address, m_size}; }

		private:

			const std::byte * m_address{nullptr};
			size_t m_size{0};
	};
}

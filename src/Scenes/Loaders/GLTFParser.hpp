#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/Animation.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/VertexFactory/Shape.hpp"
#include "GLTFDocument.hpp"
#include "SceneData.hpp"

/**
 * @brief One glTF file read into a checked document, and the steps that describe its meshes, skins, clips and nodes.
 * @note Everything here runs on the thread of one load and lives no longer than it; nothing is locked.
 * Traces use the tag "GLTFLoader".
 */
namespace Ovl::Scenes::Loaders::GLTF
{
	inline constexpr auto TracerTag{"GLTFLoader"};

	/** @brief The setting that caps the size of a ".gltf" or ".glb" file read whole. */
	inline constexpr auto MaxFileSizeKey{"Core/Import/GLTFMaxFileSize"};
	/** @brief Its default: 1 GiB. */
	inline constexpr uint64_t DefaultMaxFileSize{1ULL << 30U};

	/** @brief The GLB header: magic, version, total length. */
	inline constexpr size_t GLBHeaderBytes{12};

	/** @brief A GLB chunk header: length, type. */
	inline constexpr size_t GLBChunkHeaderBytes{8};

	/**
	 * @brief The most bytes an accessor without a buffer view may stand for (it reads as zeros): 256 MiB. The accessors
	 * of Draco primitives are exempt: their counts must match the decoded bitstream before anything is sized on them.
	 */
	inline constexpr uint64_t MaxUnbackedAccessorBytes{uint64_t{256} << 20};

	/** @brief The most vertices one mesh may gather (its indices are 32-bit). */
	inline constexpr uint64_t MaxMeshVertices{0xFFFFFFFFULL};

	/** @brief The largest vertex array one mesh may allocate (4 GiB): shared accessors cannot multiply it further. */
	inline constexpr uint64_t MaxMeshVertexBytes{uint64_t{4} << 30};

	/** @brief A non-owning view of constant bytes; empty is a null pointer and length 0. */
	using ByteSpan = std::span< const std::byte >;

	/** @brief The bytes of a decoded buffer view: sized without being zeroed first, since the decoder writes every one. */
	using DecodedBytes = UninitializedBytes;

	/** @brief The decoded meshopt-compressed buffer views of one import, each decoded once on first use. */
	class MeshoptBufferCache final
	{
		public:

			/**
			 * @brief The bytes of a buffer view: decoded once for a compressed view (byteLength zero bytes after a failed
			 * decode, traced once, and failed set), the buffer's range otherwise; empty for an index out of range.
			 */
			[[nodiscard]]
			ByteSpan view (const Document & document, uint64_t bufferViewIndex);

			/**
			 * @brief Decodes a compressed view not decoded yet straight into output (its byteLength bytes), keeping nothing:
			 * for storage the caller fills from it in place. After a failed decode, as view(): the zeros kept, traced, failed set.
			 * @return False, output unspecified, after a failed decode or for a view that is not compressed, already decoded
			 * or of another size.
			 */
			bool decodeInto (const Document & document, uint64_t bufferViewIndex, std::span< std::byte > output);

			/** @brief Decodes one compressed view into output, every byte written; false after a message (output is then unspecified). */
			static bool decode (const Document & document, const BufferView & bufferView, DecodedBytes & output);

			/** @brief As above, into output of the view's byteLength bytes (false for another size). */
			static bool decode (const Document & document, const BufferView & bufferView, std::span< std::byte > output);

			std::unordered_map< uint64_t, DecodedBytes > decoded;
			bool failed{false};

		private:

			/** @brief After a failed decode: traced, zeros kept in its place, failed set. */
			void keepFailure (uint64_t bufferViewIndex, const BufferView & view);
	};

	/** @brief One described glTF mesh: its resource names and shape (empty after a fallback). */
	struct Mesh
	{
		std::string geometryKey;
		std::string meshKey;
		std::shared_ptr< Base::VertexFactory::Shape< float, uint32_t > > shape;
		bool hasTangents{false};
		bool hasVertexColors{false};
		bool usesSecondaryUVs{false};
	};

	/** @brief One described skin: the skeleton's resource name, its joints in parent-first order and its binding. */
	struct Skin
	{
		std::string name;
		Base::Animation::Skeleton< float > skeleton;
		Base::Animation::Skin< float > skin;
	};

	/** @brief One converted animation clip and the name of the resource to make from it. */
	struct Clip
	{
		std::string resourceName;
		Base::Animation::AnimationClip< float > clip;
	};

	/** @brief Everything made of one glTF file. Move-only. */
	struct Asset
	{
		Asset ();
		Asset (const Asset &) = delete;
		Asset & operator= (const Asset &) = delete;
		Asset (Asset &&) noexcept;
		Asset & operator= (Asset &&) noexcept;
		~Asset ();

		std::unique_ptr< Document > gltf;
		std::unique_ptr< MeshoptBufferCache > meshoptCache;
		std::vector< Mesh > meshes;
		std::vector< Skin > skins;
		std::unordered_map< uint64_t, uint64_t > meshSkins;
		std::unordered_map< uint64_t, Base::Math::Matrix< 4, float > > meshRootTransforms;
		std::unordered_map< uint64_t, uint64_t > meshMaxJoints;
		std::vector< Clip > skeletalClips;
		std::vector< Clip > nodeClips;
		SceneData sceneData;
		bool allMeshesValid{true};
	};

	/**
	 * @brief Reads a ".gltf" (isGLB false) or ".glb" file held in memory: the document, its buffers (data URIs, the GLB
	 * chunk, files beneath directory) and every reference and extent checked. A buffer's file is held against
	 * maxFileSize by its size on disk and its declared length before it is read ("The glTF buffer '" path "' is N
	 * bytes, above the cap of M bytes (Core/Import/GLTFMaxFileSize), refused !"), then read from its first byte to the
	 * end of the last view that an accessor, an image or a Draco primitive reads; one that nothing reads is not opened.
	 * @param name The file's path, for messages only.
	 * @return The asset, or nothing after one error saying why.
	 */
	[[nodiscard]]
	std::optional< Asset > parse (std::span< const std::byte > data, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize = DefaultMaxFileSize);

	/**
	 * @brief As parse() above, taking over the file's bytes: a GLB's BIN chunk is then read in place, not copied, and
	 * a buffer's large base64 data URI decoded in place (Document::bufferBytes() gives either).
	 */
	[[nodiscard]]
	std::optional< Asset > parse (std::vector< std::byte > && data, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize = DefaultMaxFileSize);

	/**
	 * @brief As above, for the bytes readModelFile() gives: the text is parsed where it lies when ParsePaddingBytes
	 * are allocated past the data's size (readable, whatever they hold), else copied into a padded buffer.
	 */
	[[nodiscard]]
	std::optional< Asset > parse (UninitializedBytes && data, const std::filesystem::path & directory, bool isGLB, const std::string & name, uint64_t maxFileSize = DefaultMaxFileSize);

	/** @brief The zeroed bytes readModelFile() leaves allocated past the data: the JSON parse reads the text in place. */
	inline constexpr size_t ParsePaddingBytes{64};

	/**
	 * @brief Reads the regular file the caller names (a model file: not confined, unlike its URIs) into storage not
	 * zeroed first, since the read fills it, with ParsePaddingBytes zeroed bytes allocated past its size, so that
	 * parse() reads the text where it lies: a file costs its size, not a copy more. A ".glb" (any case) has its header read first: one that is no GLB of
	 * version 2, or declares more bytes than the file holds, is refused before the body is read, and only the bytes
	 * it declares are read.
	 * @return False, out unspecified, after an error: it cannot be opened, is not a regular file, is larger than
	 * maxFileSize ("The glTF '" path "' is N bytes, above the cap of M bytes (Core/Import/GLTFMaxFileSize), refused !"),
	 * has a refused GLB header, or cannot be read whole.
	 */
	bool readModelFile (const std::filesystem::path & path, UninitializedBytes & out, uint64_t maxFileSize = DefaultMaxFileSize);

	/** @brief The bytes of a buffer view through the asset's meshopt cache; empty without a document or a cache. */
	[[nodiscard]]
	ByteSpan bufferView (Asset & asset, uint64_t bufferViewIndex);

	/** @brief True when a compressed view failed to decode. */
	[[nodiscard]]
	bool buffersFailed (const Asset & asset) noexcept;

	/** @brief Drops the decoded views (reporting their volume); bufferView() is empty from then on. */
	void releaseBuffers (Asset & asset);

	/** @brief The bytes of a "data:" URI with base64 content into out (replaced); false for another URI or a malformed one. */
	bool dataURIBytes (std::string_view uri, std::vector< std::byte > & out);

	/**
	 * @brief Reads a whole regular file opened beneath directory (no link out of it) when it holds at most maximum bytes.
	 * @param kind What the file is, naming it in the refusal of a larger one ("The <kind> '" path "' is N bytes, above
	 * the cap of M bytes, refused !").
	 * @return False, out unspecified, when it cannot be opened, is not a regular file, is larger (after that Error) or
	 * cannot be read. Any thread.
	 */
	bool readConfinedFile (const std::filesystem::path & directory, const std::filesystem::path & relative, uint64_t maximum, std::vector< std::byte > & out, std::string_view kind = "model's picture");

	/**
	 * @brief The path a URI of the file names beneath directory, by its text alone: nothing for another scheme, a data
	 * URI, an empty, absolute or climbing path, or a percent escape that does not decode to UTF-8.
	 */
	[[nodiscard]]
	std::optional< std::filesystem::path > confinedURI (std::string_view uri, const std::filesystem::path & directory);

	/**
	 * @brief Calls element(index, values) for every element of an accessor, its components converted to T (float honours
	 * the normalized flag; uint32_t reads integers), components beyond the accessor's given as 0 up to componentsWanted,
	 * sparse substitutions applied, an accessor without a buffer view read as zeros.
	 * @return False after a message when the accessor cannot be read (a sparse index out of order or past the count).
	 */
	template< typename T >
	bool readAccessor (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, const std::function< void (uint64_t, const T *) > & element);

	extern template bool readAccessor< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, const float *) > &);
	extern template bool readAccessor< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, const uint32_t *) > &);

	/**
	 * @brief As readAccessor(), the elements handed over in runs: run(first, count, values) with count elements of
	 * componentsWanted values each (1 to 16), in order; one call per run of up to 1024 elements.
	 * @return False after a message when the accessor cannot be read; the runs before the fault have been handed over.
	 */
	template< typename T >
	bool readAccessorRuns (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, const std::function< void (uint64_t, uint64_t, const T *) > & run);

	extern template bool readAccessorRuns< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, uint64_t, const float *) > &);
	extern template bool readAccessorRuns< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, const std::function< void (uint64_t, uint64_t, const uint32_t *) > &);

	/** @brief True when an accessor exists, has a buffer view and substitutes nothing (no sparse elements). */
	[[nodiscard]]
	bool isDenseAccessor (const Document & document, uint64_t accessorIndex) noexcept;

	/**
	 * @brief Converts the elements [first, first + count) of a dense accessor as readAccessorRuns() does, count elements
	 * of componentsWanted values (1 to 16) each into out.
	 * @return False, out untouched, for an accessor that is not dense or a range past its count.
	 */
	template< typename T >
	bool readDenseAccessorRange (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex, uint32_t componentsWanted, uint64_t first, uint64_t count, T * out);

	extern template bool readDenseAccessorRange< float > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, uint64_t, uint64_t, float *);
	extern template bool readDenseAccessorRange< uint32_t > (const Document &, MeshoptBufferCache &, uint64_t, uint32_t, uint64_t, uint64_t, uint32_t *);

	/** @brief Where the elements of a dense accessor lie in place: its first element's bytes, stride bytes apart. */
	struct DenseElements
	{
		/** @brief Null when the accessor is not dense or its buffer view has no bytes. */
		const std::byte * first{nullptr};
		uint64_t stride{0};
	};

	/**
	 * @brief The elements of a dense accessor in its buffer view (decoded once for a compressed view), for a reader that
	 * takes them as they are stored; parse() checked that every element lies inside the view.
	 */
	[[nodiscard]]
	DenseElements denseElements (const Document & document, MeshoptBufferCache & cache, uint64_t accessorIndex);

	/** @brief A primitive that becomes a sub-geometry of its mesh: TRIANGLES with a POSITION attribute. */
	[[nodiscard]]
	bool isTrianglePrimitive (const Primitive & primitive) noexcept;

	/** @brief True when a material samples texture-coordinate set 1 through one of the references that count for it. */
	[[nodiscard]]
	bool materialSamplesSecondarySet (const Material & material) noexcept;

	/** @brief Describes every mesh into asset.meshes (a defect makes that mesh fall back, clearing allMeshesValid). */
	void describeMeshes (const Document & document, const std::string & prefix, const LoaderOptions & options, Asset & asset);

	/** @brief The skeleton of one skin: its nodes in parent-first order, the joints carried with them and the root. */
	struct SkeletonLayout
	{
		/** @brief The skin's joints and the carried non-joint nodes, parents first. */
		std::vector< uint64_t > order;
		/** @brief Per joint of the skin (skin order), its position in order. */
		std::vector< int32_t > jointIndices;
		std::unordered_map< uint64_t, int32_t > jointOfNode;
		/** @brief The skinned mesh node's lowest ancestor strictly above every joint; -1 when none. */
		int32_t root{-1};
		uint64_t carriedCount{0};
	};

	/** @brief One parent node index per node, -1 for none (the hierarchy is a forest: parse checked it). */
	[[nodiscard]]
	std::vector< int32_t > parentList (const Document & document);

	/** @brief The joints of a skin, as positions in its list, parents before children (already parent-first: kept). */
	[[nodiscard]]
	std::vector< size_t > parentFirstJointOrder (const SkinData & skin, const std::vector< int32_t > & parents);

	[[nodiscard]]
	SkeletonLayout skeletonLayout (const Document & document, size_t skinIndex, const std::vector< int32_t > & parents);

	/** @brief The world matrix of a node (its own transform included; translations times scale); identity for -1. */
	[[nodiscard]]
	Base::Math::Matrix< 4, float > nodeWorldMatrix (const Document & document, int32_t node, const std::vector< int32_t > & parents, float scale);

	/** @brief Describes every skin into asset.skins, and which meshes use them with their root transforms. */
	void describeSkins (const Document & document, const std::string & prefix, const LoaderOptions & options, Asset & asset);

	/**
	 * @brief Converts the animations into skeletal clips (channels of skin 0's skeleton) and node clips; a channel whose
	 * key times are not finite and non-decreasing is dropped with a warning.
	 */
	void describeAnimations (const Document & document, const std::string & prefix, const LoaderOptions & options, Asset & asset);

	/**
	 * @brief Describes meshes, skins and clips (unless animations are ignored), then fills sceneData with the joint
	 * nodes, lights, cameras and the nodes of the chosen scene.
	 * @return False only when a skinned mesh's JOINTS_0 references a joint beyond its skin.
	 */
	bool analyse (Asset & asset, const std::string & prefix, const LoaderOptions & options, const std::string & name);
}

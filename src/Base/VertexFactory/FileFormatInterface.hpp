#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "Base/Animation.hpp"
#include "Base/ByteStream.hpp"
#include "Shape.hpp"

namespace Ovl::Base::VertexFactory
{
	/**
	 * @brief What the caller's vertex format wants from a mesh file and how the file's data is mirrored or scaled.
	 * @note Each format reads only the fields its own reader documents; the defaults change nothing.
	 */
	struct ReadOptions
	{
		/** @brief Uniform scale of positions (1 means none). */
		float scaleFactor{1.0F};
		/** @brief Mirror positions and normals on that axis. */
		bool flipXAxis{false};
		bool flipYAxis{false};
		bool flipZAxis{false};
		/** @brief Mirror that texture coordinate. */
		bool flipU{false};
		bool flipV{false};
		/** @brief The caller's vertex format wants normals. */
		bool requestNormals{false};
		/** @brief The caller's vertex format wants tangents. */
		bool requestTangentSpace{false};
		/** @brief The caller's vertex format wants texture coordinates. */
		bool requestTextureCoordinates{false};
		/** @brief The caller's vertex format wants colours. */
		bool requestVertexColors{false};
		/**
		 * @brief The load's stop token, looked at by every reader at a bounded interval (Base::StopPoll): a read asked
		 * to stop gives up, answering false without a message of its own (FileIO::read() tells it cancelled).
		 */
		std::stop_token stopToken{};
	};

	/** @brief Options handed to a writer; no writer of the vertex factory reads a field of it yet. */
	struct WriteOptions
	{
	};

	/** @brief What a mesh file yields: the shape, and for skinned formats the skeleton and the skin. */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	struct ShapeLoadResult
	{
		Shape< vertex_data_t, index_data_t > shape;
		std::optional< Animation::Skeleton< vertex_data_t > > skeleton;
		std::optional< Animation::Skin< vertex_data_t > > skin;
	};

	/**
	 * @brief The contract of a mesh codec. A codec object is made for one call; any thread may use its own.
	 * @note Failures are reported by false and one Error message under the codec's tag; nothing throws.
	 */
	template< typename vertex_data_t = float, typename index_data_t = uint32_t >
	class FileFormatInterface
	{
		public:

			virtual ~FileFormatInterface () = default;

			/**
			 * @brief Reads the whole stream into the result (its shape, and for skinned formats skeleton and skin); true on
			 * success. False, silently, once the options' stop token is found requested.
			 */
			virtual bool readStream (IO::ByteStream & stream, ShapeLoadResult< vertex_data_t, index_data_t > & result, const ReadOptions & options) = 0;

			/** @brief Writes the shape to the stream; true on success. */
			virtual bool writeStream (IO::ByteStream & stream, const Shape< vertex_data_t, index_data_t > & shape, const WriteOptions & options) const = 0;
	};
}

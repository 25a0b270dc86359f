#include "FileIO.hpp"

#include <memory>
#include <string>

#include "Base/FileStream.hpp"
#include "Base/IO.hpp"
#include "FileFormatNative.hpp"

/* The codecs of the other formats live in their own units; a format whose codec is not part of the build is
 * answered as not handled. */
#if __has_include("FileFormatOBJ.hpp")
#include "FileFormatOBJ.hpp"
#define OVALIS_VERTEX_FACTORY_OBJ 1
#endif
#if __has_include("FileFormatSTL.hpp")
#include "FileFormatSTL.hpp"
#define OVALIS_VERTEX_FACTORY_STL 1
#endif
#if __has_include("FileFormatMDx.hpp")
#include "FileFormatMDx.hpp"
#define OVALIS_VERTEX_FACTORY_MDX 1
#endif

namespace Ovl::Base::VertexFactory
{
	template class FileFormatNative< float, uint32_t >;

	namespace
	{
		constexpr auto TracerTag{"VertexFactory::FileIO"};

		using Format = FileFormatInterface< float, uint32_t >;

		/** @brief The codec of a format and the largest file it reads. */
		struct Codec
		{
			std::unique_ptr< Format > format;
			IO::ReadLimit limit;
		};

		/** @brief The codec for a lower-cased extension; a null format when none reads it. */
		Codec
		codecFor (const std::string & extension)
		{
			if ( extension == "ov3d" )
			{
				return {std::make_unique< FileFormatNative< float, uint32_t > >(), {"mesh file", FileIO::MaxNativeFileBytes}};
			}

#ifdef OVALIS_VERTEX_FACTORY_OBJ
			if ( extension == "obj" )
			{
				return {std::make_unique< FileFormatOBJ< float, uint32_t > >(), {"OBJ file", FileIO::MaxOBJFileBytes}};
			}
#endif

#ifdef OVALIS_VERTEX_FACTORY_STL
			if ( extension == "stl" )
			{
				return {std::make_unique< FileFormatSTL< float, uint32_t > >(), {"STL file", FileIO::MaxSTLFileBytes}};
			}
#endif

#ifdef OVALIS_VERTEX_FACTORY_MDX
			if ( extension == "mdl" || extension == "md2" || extension == "md3" || extension == "md5mesh" )
			{
				return {std::make_unique< FileFormatMDx< float, uint32_t > >(), {"id model file", FileIO::MaxIdModelFileBytes}};
			}
#endif

			return {};
		}
	}

	namespace FileIO
	{
		bool
		read (const std::filesystem::path & path, ShapeLoadResult< float, uint32_t > & result, const ReadOptions & options)
		{
			if ( !IO::fileExists(path) )
			{
				Logging::log(Severity::Error, TracerTag, "read(), the file '" + path.string() + "' doesn't exist !");

				return false;
			}

			IO::FileStream stream{path, IO::FileStream::Mode::Read};

			if ( !stream.isOpen() )
			{
				Logging::log(Severity::Error, TracerTag, "read(), unable to open '" + path.string() + "' !");

				return false;
			}

			const auto codec = codecFor(IO::getFileExtension(path, true));

			if ( codec.format == nullptr )
			{
				Logging::log(Severity::Error, TracerTag, "read(), the file '" + path.string() + "' format is not handled !");

				return false;
			}

			/* Measured on the stream opened: nothing is read before a file past its format's limit is refused. */
			if ( !IO::withinReadLimit(path, stream.size(), codec.limit, TracerTag) )
			{
				return false;
			}

			if ( readFiniteStream(*codec.format, stream, result, options) )
			{
				return true;
			}

			/* A read given up because its load was asked to stop is no fault of the file: told once, as it is. */
			if ( options.stopToken.stop_requested() )
			{
				Logging::log(Severity::Info, TracerTag, "read(), the read of '" + path.string() + "' is cancelled: its load was asked to stop.");
				result.shape.clear();
			}

			return false;
		}
	}
}
